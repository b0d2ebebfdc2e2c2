"""Runs the calling script again inside a private network namespace with its own loopback.

veltro always connects to port 25. Inside a namespace of its own (unshare -rn: a user
namespace in which we are root, and a new network namespace), a script may bind 127.0.0.1:25
whoever runs it, and nothing on the machine's own port 25 can answer or be disturbed.
"""
import os
import subprocess
import sys

MARKER = '--inside-private-loopback'
# The exit code CTest is told to count as a skip (SKIP_RETURN_CODE).
SKIP_CODE = 77


def ensure_private_loopback(real_root=False):
    """Returns None inside the namespace (go on), else the exit code of the run inside it.

    Where no namespace can be made, root goes on directly; anyone else is told and skips
    with SKIP_CODE, which the test runner counts as skipped, not as passed. With real_root the
    namespace is a network namespace only (unshare -n), for servers such as postfix that
    change to users of their own: only root can make it, anyone else skips.
    """
    if MARKER in sys.argv:
        sys.argv.remove(MARKER)
        return None
    if real_root and os.geteuid() != 0:
        print('SKIPPED: this suite starts a server that changes users, which needs root')
        return SKIP_CODE
    unshare = ['unshare', '-n' if real_root else '-rn']
    probe = subprocess.run([*unshare, 'true'], capture_output=True)
    if probe.returncode == 0:
        command = [*unshare, 'sh', '-c', 'ip link set lo up && exec "$0" "$@"',
                   sys.executable, *sys.argv, MARKER]
        return subprocess.call(command)
    if os.geteuid() == 0:
        return None
    print('SKIPPED: binding port 25 needs root or a private namespace (unshare -rn failed: '
          + probe.stderr.decode(errors='replace').strip() + ')')
    return SKIP_CODE
