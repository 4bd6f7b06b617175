// Registers the private origin of the program's pages with a web context.
#pragma once

#include <webkit2/webkit2.h>

namespace orvalis::gtk {

void register_page_scheme(WebKitWebContext* context);

}  // namespace orvalis::gtk
