"""A build made for users trusts the public roots only: the product binary
of this build, beside the test client, cannot reach the stand-in, whose
certificate comes from the tests' own CA."""
import os

import harness
from harness import wait_until


def test_the_product_build_does_not_reach_a_service_signed_by_the_test_root(session, user, display, bus, standin,
                                                                            screenshot):
    product = session.client(os.environ["ORVALIS_PRODUCT_CLIENT"])
    run = product.start()
    wid = display.wait_window(timeout=60)
    wait_until(lambda: harness.offline_panel_shown(display, display.geometry(wid)), 60, "the offline panel")
    screenshot(display, "product-offline")
    # The handshake failed: no page of the service was ever asked for.
    assert not [p for p in standin.paths() if p != "/login"], standin.paths()
    run.stop()
