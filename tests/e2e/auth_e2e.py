#!/usr/bin/env python3
"""End-to-end tests of authentication: the built veltro against the real SMTP server
(nodemailer's smtp-server) offering LOGIN, PLAIN, CRAM-MD5 and XOAUTH2, which checks the
password or the access token. PLAIN and the token go over STARTTLS; LOGIN and CRAM-MD5 over a
plain connection. The secret also comes from /PASSFILE, standard input, /PASSCMD and VELTRO_PASSWORD,
and never shows in the process list or the output. (SCRAM-SHA-256 has no server here: its
exchange is tested against the RFC 7677 vectors in the unit tests.)
"""
import os
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tls_e2e  # noqa: E402
import veltro_e2e as base  # noqa: E402
from veltro_e2e import Sink  # noqa: E402

SECRET = 'wonderland'
# Runs a program as the same user without any capability, as an ordinary user's processes run
# (the tests run as root of their own user namespace).
UNPRIVILEGED = ['setpriv', '--bounding-set=-all', '--inh-caps=-all']
TOKEN = 'ya29.token-of-alice'


class AuthEndToEnd(base.VeltroEndToEnd):
    def start(self, methods, tls=False):
        """A server offering the mechanisms: on 587 with STARTTLS, else on 25 in clear."""
        self.log = os.path.join(self.work, 'commands.log')
        certs = tls_e2e.cert('localhost') if tls else []
        self.sink = Sink('--port', '587' if tls else '25', '--user', 'alice', '--password',
                         SECRET, '--token', TOKEN, '--require-auth', '--auth-methods', methods,
                         '--command-log', self.log, *certs)

    def stop(self):
        self.sink.stop()
        self.sink = None
        if os.path.exists(self.log):
            os.remove(self.log)

    def commands(self):
        with open(self.log) as f:
            return [line.split()[0] for line in f if line.strip()]

    def run_with(self, *extra, env=None, stdin=b'\n'):
        body = self.file('body.txt', b'Hello\r\n')
        atta = self.file('a.bin', b'x')
        return subprocess.run(
            [base.ARGS.veltro, '/SERVER[localhost]', '/TO[bob@example.org]',
             '/FROM[alice@example.org]', f'/BODY[{body}]', f'/ATTA[{atta}]', '/USER[alice]',
             *extra],
            input=stdin, capture_output=True, timeout=120, env=env)

    def assert_delivered_with(self, result, method):
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(b'Send complete!\r\n'), result.stdout)
        for secret in (SECRET, TOKEN):
            self.assertNotIn(secret.encode(), result.stdout + result.stderr)
        [(_, envelope)] = self.sink.messages()
        self.assertEqual((envelope['user'], envelope['authMethod']), ('alice', method))

    def test_each_mechanism_delivers(self):
        starttls = ['/PORT[587]', '/TLS[starttls]', tls_e2e.ca()]
        cases = [
            ('login, the default', 'LOGIN,PLAIN', False, [f'/PASSWORD[{SECRET}]'], 'LOGIN'),
            ('cram-md5 chosen', 'LOGIN,CRAM-MD5', False,
             ['/AUTH[cram-md5]', f'/PASSWORD[{SECRET}]'], 'CRAM-MD5'),
            ('cram-md5 by default without login', 'PLAIN,CRAM-MD5', False,
             [f'/PASSWORD[{SECRET}]'], 'CRAM-MD5'),
            ('plain chosen, over starttls', 'LOGIN,PLAIN', True,
             ['/AUTH[plain]', f'/PASSWORD[{SECRET}]', *starttls], 'PLAIN'),
            ('plain by default without login, over starttls', 'PLAIN,XOAUTH2', True,
             [f'/PASSWORD[{SECRET}]', *starttls], 'PLAIN'),
            ('auto over starttls prefers plain to login', 'LOGIN,PLAIN,CRAM-MD5', True,
             ['/AUTH[auto]', f'/PASSWORD[{SECRET}]', *starttls], 'PLAIN'),
            ('xoauth2, over starttls', 'PLAIN,XOAUTH2', True,
             ['/AUTH[xoauth2]', f'/PASSWORD[{TOKEN}]', *starttls], 'XOAUTH2'),
        ]
        for name, methods, tls, extra, method in cases:
            with self.subTest(name):
                self.start(methods, tls)
                try:
                    result = self.run_with(*extra)
                    self.assert_delivered_with(result, method)
                finally:
                    self.stop()

    def test_refusals_report_the_server_and_never_the_secret(self):
        starttls = ['/PORT[587]', '/TLS[starttls]', tls_e2e.ca()]
        cases = [
            ('wrong password', 'LOGIN,PLAIN,CRAM-MD5', False, ['/AUTH[cram-md5]', '/PASSWORD[guess]'],
             'EIdSMTPReplyError', 'Authentication credentials invalid', []),
            ('wrong token', 'PLAIN,XOAUTH2', True, ['/AUTH[xoauth2]', '/PASSWORD[guess]', *starttls],
             'EIdSMTPReplyError', 'Username and Password not accepted', []),
            ('mechanism not offered', 'LOGIN,PLAIN', False, ['/AUTH[cram-md5]', '/PASSWORD[guess]'],
             'EIdSASLNotOffered', 'The server does not offer AUTH CRAM-MD5; it offers AUTH LOGIN PLAIN.',
             ['EHLO', 'QUIT']),
            ('nothing usable in clear', 'PLAIN', False, ['/PASSWORD[guess]'],
             'EIdSASLNotOffered', 'The server offers AUTH PLAIN, none of which veltro chooses on its '
             'own over an unencrypted connection', ['EHLO', 'QUIT']),
            ('line break in the password', 'LOGIN', False, [],
             'EInvalidOption', 'The password or token holds a character', None),
            ('unknown mechanism', 'LOGIN', False, ['/AUTH[digest-md5]', '/PASSWORD[guess]'],
             'EInvalidOption', '/AUTH[digest-md5] is not one of', None),
            ('password without its closing bracket', 'LOGIN', False, ['/PASSWORD[guess'],
             'EInvalidOption', 'The /PASSWORD[...] option was not understood', None),
            ('password command that fails', 'LOGIN', False, ['/PASSCMD[echo guess; exit 3]'],
             'ESecretCommandError',
             'The /PASSCMD command failed with exit status 3; no secret was read.', None),
        ]
        for name, methods, tls, extra, class_name, text, commands in cases:
            with self.subTest(name):
                self.start(methods, tls)
                try:
                    env = dict(os.environ, VELTRO_PASSWORD='guess\r\nRSET') if commands is None else None
                    result = self.run_with(*extra, env=env)
                    self.assert_report(result, class_name, text)
                    self.assertNotIn(b'guess', result.stdout + result.stderr)
                    self.assertEqual(self.sink.messages(), [])
                    if commands is None:
                        self.assertFalse(os.path.exists(self.log) and self.commands())
                    elif commands:
                        self.assertEqual(self.commands(), commands)
                finally:
                    self.stop()

    def test_secret_from_file_standard_input_and_environment_stays_out_of_the_process_list(self):
        private = self.file('secret', f'{SECRET}\r\n'.encode())
        os.chmod(private, 0o600)
        shared = self.file('shared', f'{SECRET}\n'.encode())
        os.chmod(shared, 0o644)
        cases = [
            ('password file', [f'/PASSFILE[{private}]'], None, b'\n', ''),
            ('password file others may read', [f'/PASSFILE[{shared}]'], None, b'\n',
             f'Warning: the password file "{shared}" can be read by other users'),
            ('standard input', ['/PASSFILE[-]'], None, f'{SECRET}\n\n'.encode(), ''),
            ('environment', [], dict(os.environ, VELTRO_PASSWORD=SECRET), b'\n', ''),
            ('command', [f"/PASSCMD[printf '%s\\n' {SECRET}; echo second line]"], None, b'\n',
             ''),
        ]
        for name, extra, env, stdin, warning in cases:
            with self.subTest(name):
                self.start('LOGIN')
                try:
                    body = self.file('body.txt', b'Hello\r\n')
                    atta = self.file('a.bin', b'x')
                    process = subprocess.Popen(
                        [base.ARGS.veltro, '/SERVER[127.0.0.1]', '/TO[bob@example.org]',
                         '/FROM[alice@example.org]', f'/BODY[{body}]', f'/ATTA[{atta}]',
                         '/USER[alice]', *extra],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                        env=env)
                    try:
                        if extra == ['/PASSFILE[-]']:
                            process.stdin.write(f'{SECRET}\n'.encode())
                            process.stdin.flush()
                        # The program waits for Enter after the send.
                        process.stdout.readline()
                        self.assertEqual(process.stdout.readline(), b'Send complete!\r\n')
                        with open(f'/proc/{process.pid}/cmdline', 'rb') as f:
                            self.assertNotIn(SECRET.encode(), f.read())
                    finally:
                        out, err = process.communicate(b'\n', timeout=30)
                    self.assertEqual(process.returncode, 0, err)
                    self.assertNotIn(SECRET.encode(), out + err)
                    if warning:
                        self.assertIn(warning, err.decode())
                    else:
                        self.assertEqual(err, b'')
                    [(_, envelope)] = self.sink.messages()
                    self.assertEqual((envelope['user'], envelope['authMethod']), ('alice', 'LOGIN'))
                finally:
                    self.stop()

    def test_an_account_of_the_config_file_sends_and_a_bad_one_stops_before_connecting(self):
        config_home = os.path.join(self.work, 'config')
        os.makedirs(os.path.join(config_home, 'veltro'))
        config = os.path.join(config_home, 'veltro', 'config.toml')
        ca_file = os.path.join(base.CERTS, 'ca.pem')
        account = (f'default = "work"\n\n[work]\nserver = "localhost"\nport = 587\n'
                   f'cafile = "{ca_file}"\nuser = "alice"\nauth = "xoauth2"\n'
                   f'passcmd = "printf \'%s\\\\n\' {TOKEN}"\nfrom = "alice@example.org"\n')
        cases = [
            ('the default account', account, [], None),
            ('an account named on the command line',
             account.replace('default = "work"\n', '').replace('[work]', '[home]'),
             ['/ACCOUNT[home]'], None),
            ('a typo in a key', account + 'prot = 25\n', [],
             f'The config file "{config}", line 11, key "prot": unknown key in account [work].'),
        ]
        for name, content, extra, error in cases:
            with self.subTest(name):
                with open(config, 'w') as f:
                    f.write(content)
                os.chmod(config, 0o600)
                self.start('PLAIN,XOAUTH2', tls=True)
                try:
                    body = self.file('body.txt', b'Hello\r\n')
                    atta = self.file('a.bin', b'x')
                    result = subprocess.run(
                        [base.ARGS.veltro, '/TO[bob@example.org]', f'/BODY[{body}]',
                         f'/ATTA[{atta}]', *extra],
                        input=b'\n', capture_output=True, timeout=120,
                        env=dict(os.environ, XDG_CONFIG_HOME=config_home))
                    if error is None:
                        self.assert_delivered_with(result, 'XOAUTH2')
                    else:
                        self.assert_report(result, 'EConfigError', error)
                        self.assertEqual(self.sink.messages(), [])
                        self.assertFalse(os.path.exists(self.log) and self.commands())
                finally:
                    self.stop()

    def test_a_process_holding_a_secret_cannot_be_read_by_other_processes_of_the_user(self):
        secret_file = self.file('secret', f'{SECRET}\n'.encode())
        os.chmod(secret_file, 0o600)
        cases = [
            ('password argument', ['/USER[alice]', f'/PASSWORD[{SECRET}]'], None, False),
            ('password file', ['/USER[alice]', f'/PASSFILE[{secret_file}]'], None, False),
            ('environment', ['/USER[alice]'], dict(os.environ, VELTRO_PASSWORD=SECRET), False),
            # Without a secret the process stays as it was: the check can tell the difference.
            ('no secret', [], None, True),
        ]
        for name, extra, env, readable in cases:
            with self.subTest(name):
                # Authentication where a user is given, none required without one.
                self.sink = Sink('--user', 'alice', '--password', SECRET)
                try:
                    body = self.file('body.txt', b'Hello\r\n')
                    atta = self.file('a.bin', b'x')
                    # Both processes as an ordinary user runs them: without capabilities.
                    process = subprocess.Popen(
                        [*UNPRIVILEGED, base.ARGS.veltro, '/SERVER[127.0.0.1]',
                         '/TO[bob@example.org]', '/FROM[alice@example.org]', f'/BODY[{body}]',
                         f'/ATTA[{atta}]', *extra],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                        env=env)
                    try:
                        process.stdout.readline()
                        self.assertEqual(process.stdout.readline(), b'Send complete!\r\n')
                        # Another process of the same user reads a dumpable process's
                        # environment, not a non-dumpable one's.
                        other = subprocess.run([*UNPRIVILEGED, 'cat', f'/proc/{process.pid}/environ'],
                                               capture_output=True)
                        self.assertEqual(other.returncode == 0, readable, other.stderr)
                        if not readable:
                            self.assertIn(b'Permission denied', other.stderr)
                    finally:
                        out, err = process.communicate(b'\n', timeout=30)
                    self.assertEqual(process.returncode, 0, err)
                finally:
                    self.sink.stop()
                    self.sink = None

    def test_secret_typed_on_a_terminal_is_prompted_for_and_not_shown(self):
        self.start('LOGIN')
        try:
            body = self.file('body.txt', b'Hello\r\n')
            atta = self.file('a.bin', b'x')
            master, terminal = os.openpty()
            try:
                process = subprocess.Popen(
                    [base.ARGS.veltro, '/SERVER[127.0.0.1]', '/TO[bob@example.org]',
                     '/FROM[alice@example.org]', f'/BODY[{body}]', f'/ATTA[{atta}]',
                     '/USER[alice]', '/PASSFILE[-]'],
                    stdin=terminal, stdout=subprocess.PIPE, stderr=terminal)
                os.close(terminal)
                shown = read_terminal_until(master, b'Password for alice: ')
                os.write(master, f'{SECRET}\n'.encode())
                process.stdout.readline()
                self.assertEqual(process.stdout.readline(), b'Send complete!\r\n')
                os.write(master, b'\n')
                self.assertEqual(process.wait(timeout=30), 0)
                shown += read_terminal_until(master, None)
            finally:
                os.close(master)
            # The prompt, the line end veltro writes for the unseen Enter, then the echo of
            # the Enter that ends the run: the secret never shows.
            self.assertEqual(shown, b'Password for alice: \r\n\r\n')
            [(_, envelope)] = self.sink.messages()
            self.assertEqual((envelope['user'], envelope['authMethod']), ('alice', 'LOGIN'))
        finally:
            self.stop()


def read_terminal_until(master, expected, timeout=30):
    """What the terminal shows until it ends with expected (None: until it closes)."""
    shown = b''
    deadline = time.monotonic() + timeout
    while expected is None or not shown.endswith(expected):
        ready, _, _ = select.select([master], [], [], max(0, deadline - time.monotonic()))
        if not ready:
            raise AssertionError(f'the terminal showed {shown!r}, waiting for {expected!r}')
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the last writer closed the terminal
            chunk = b''
        if not chunk:
            if expected is None:
                return shown
            raise AssertionError(f'the terminal closed after {shown!r}')
        shown += chunk
    return shown


def main():
    return base.main(AuthEndToEnd, with_certificates=True)


if __name__ == '__main__':
    sys.exit(main())
