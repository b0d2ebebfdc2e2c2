"""A private postfix instance for the end-to-end suites: its own configuration, queue and
mailbox in a temporary folder, listening on 127.0.0.1:25 of the suite's network namespace.

Every address of example.test (and of the domains given) is delivered into one mbox file,
read back with Python's mailbox package. Postfix changes to its own user, so the suite runs as
root in a namespace made with unshare -n (see tools/private_loopback.py).
"""
import mailbox
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time

DOMAIN = 'example.test'


def master_cf():
    """Debian's master.cf with every service out of chroot (the folder has no copy of /etc)."""
    lines = []
    with open('/etc/postfix/master.cf') as f:
        for line in f:
            fields = line.split()
            if line[0] not in '# \t\n' and len(fields) >= 8:
                fields[4] = 'n'
                line = ' '.join(fields) + '\n'
            lines.append(line)
    return ''.join(lines)


class PrivatePostfix:
    """One postfix instance; settings are main.cf parameters added to (or replacing) the base.
    """

    def __init__(self, settings=None, domains=()):
        self.root = tempfile.mkdtemp(prefix='veltro-postfix-')
        os.chmod(self.root, 0o755)
        self.config = os.path.join(self.root, 'etc')
        self.log = os.path.join(self.root, 'postfix.log')
        spool = os.path.join(self.root, 'spool')
        mail = os.path.join(self.root, 'mail')
        data = os.path.join(self.root, 'data')
        owner = pwd.getpwnam('postfix')
        for folder in (self.config, spool, mail, data):
            os.makedirs(folder)
        for folder in (mail, data):
            os.chown(folder, owner.pw_uid, owner.pw_gid)
        self.inbox = os.path.join(mail, 'inbox')
        base = {
            'compatibility_level': '3.6',
            'queue_directory': spool,
            'data_directory': data,
            'maillog_file': self.log,
            'maillog_file_prefixes': self.root,
            'inet_interfaces': '127.0.0.1',
            'inet_protocols': 'ipv4',
            'myhostname': 'mx.' + DOMAIN,
            'mydomain': DOMAIN,
            'myorigin': DOMAIN,
            'mydestination': '',
            'mynetworks': '127.0.0.0/8',
            'alias_maps': '',
            'alias_database': '',
            'biff': 'no',
            'virtual_mailbox_domains': ', '.join((DOMAIN, *domains)),
            'virtual_mailbox_base': mail,
            'virtual_mailbox_maps': 'static:inbox',
            'virtual_uid_maps': f'static:{owner.pw_uid}',
            'virtual_gid_maps': f'static:{owner.pw_gid}',
        }
        base.update(settings or {})
        with open(os.path.join(self.config, 'main.cf'), 'w') as f:
            f.writelines(f'{key} = {value}\n' for key, value in base.items())
        with open(os.path.join(self.config, 'master.cf'), 'w') as f:
            f.write(master_cf())
        started = subprocess.run(['postfix', '-c', self.config, 'start'], capture_output=True,
                                 text=True)
        if started.returncode != 0:
            reason = started.stdout + started.stderr + self.log_text()
            self.stop()
            raise RuntimeError('postfix did not start: ' + reason)
        self.wait_for_port(25)

    def wait_for_port(self, port, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                socket.create_connection(('127.0.0.1', port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError(f'postfix does not listen on port {port}: {self.log_text()}')

    def log_text(self):
        try:
            with open(self.log, errors='replace') as f:
                return f.read()
        except OSError:
            return ''

    def messages(self, count=1, timeout=30):
        """The messages delivered to the mbox, once there are count of them."""
        deadline = time.monotonic() + timeout
        while True:
            if os.path.exists(self.inbox):
                found = [m.as_bytes() for m in mailbox.mbox(self.inbox)]
                if len(found) >= count or time.monotonic() > deadline:
                    return found
            elif time.monotonic() > deadline:
                return []
            time.sleep(0.2)

    def stop(self):
        pid_file = os.path.join(self.root, 'spool', 'pid', 'master.pid')
        try:
            with open(pid_file) as f:
                master = int(f.read().strip())
        except (OSError, ValueError):
            master = None
        subprocess.run(['postfix', '-c', self.config, 'stop'], capture_output=True)
        deadline = time.monotonic() + 10
        while master and time.monotonic() < deadline:
            try:
                os.kill(master, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        shutil.rmtree(self.root, ignore_errors=True)
