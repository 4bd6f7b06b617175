#!/usr/bin/python3
"""Runs a program as another user in a user namespace of its own whose
limit on new user namespaces is 0, as a kernel or a security module that
refuses them to unprivileged users does:

    no_namespaces.py UID PROGRAM [ARGS...]

Run as real root. The program keeps this process's id (it is exec'd), so
signals sent to this process reach it."""
import ctypes
import os
import sys

CLONE_NEWUSER = 0x10000000


def main():
    uid = int(sys.argv[1])
    program = sys.argv[2:]
    libc = ctypes.CDLL(None, use_errno=True)
    unshared_r, unshared_w = os.pipe()
    mapped_r, mapped_w = os.pipe()
    helper = os.fork()
    if helper == 0:
        # Still in the first namespace, with root's rights there: the maps of
        # the new one (root stays root inside, the user stays the user).
        os.close(unshared_w)
        os.close(mapped_r)
        os.read(unshared_r, 1)
        parent = os.getppid()
        mapping = "0 0 1\n%d %d 1\n" % (uid, uid)
        for name in ("uid_map", "gid_map"):
            with open("/proc/%d/%s" % (parent, name), "w", encoding="ascii") as f:
                f.write(mapping)
        os.write(mapped_w, b"1")
        os._exit(0)
    os.close(unshared_r)
    os.close(mapped_w)
    if libc.unshare(CLONE_NEWUSER) != 0:
        sys.exit("unshare: %s" % os.strerror(ctypes.get_errno()))
    os.write(unshared_w, b"1")
    if os.read(mapped_r, 1) != b"1":
        sys.exit("the user namespace's maps were not written")
    os.waitpid(helper, 0)
    # Root of the new namespace may set its limits; no namespace may be made
    # inside it from now on.
    with open("/proc/sys/user/max_user_namespaces", "w", encoding="ascii") as f:
        f.write("0\n")
    os.setgroups([])
    os.setresgid(uid, uid, uid)
    os.setresuid(uid, uid, uid)
    os.execv(program[0], program)


if __name__ == "__main__":
    main()
