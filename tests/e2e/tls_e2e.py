#!/usr/bin/env python3
"""End-to-end tests of encrypted delivery: the built veltro against the real SMTP server
(nodemailer's smtp-server) with STARTTLS on 587 or TLS from the first byte on 465, using
certificates of a private test authority made with the openssl command line. The server
refuses AUTH before TLS, and logs every command name, so the tests can see that no
credential went out in clear.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import veltro_e2e as base  # noqa: E402
from veltro_e2e import Sink  # noqa: E402

def cert(name):
    return ['--tls-key', os.path.join(base.CERTS, name + '.key'),
            '--tls-cert', os.path.join(base.CERTS, name + '.pem')]


def ca(name='ca'):
    return f'/CAFILE[{os.path.join(base.CERTS, name + ".pem")}]'


class TlsEndToEnd(base.VeltroEndToEnd):
    """Reuses the file, send and report helpers of the plain suite, with its own tests."""

    def setUp(self):
        super().setUp()
        self.log = os.path.join(self.work, 'commands.log')

    def start(self, port, *options):
        self.sink = Sink('--port', str(port), '--command-log', self.log, '--user', 'alice',
                         '--password', 'wonderland', '--require-auth', *options)

    def end_case(self):
        self.sink.stop()
        self.sink = None
        if os.path.exists(self.log):
            os.remove(self.log)

    def commands(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [line.split()[0] for line in f if line.strip()]

    def send_to(self, *extra):
        return self.send(extra=('/SERVER[localhost]',) + extra)

    def assert_no_credentials_in_clear(self):
        commands = self.commands()
        before_tls = commands[:commands.index('TLS')] if 'TLS' in commands else commands
        self.assertNotIn('AUTH', before_tls, commands)

    def test_delivered_over_tls(self):
        cases = [
            ('starttls on 587', 587, cert('localhost'), [ca()],
             ['EHLO', 'STARTTLS', 'TLS', 'EHLO', 'AUTH']),
            ('implicit on 465', 465, cert('localhost') + ['--implicit-tls'], [ca()],
             ['TLS', 'EHLO', 'AUTH']),
            ('self-signed trusted by its file', 587, cert('self'), [ca('self')],
             ['EHLO', 'STARTTLS', 'TLS', 'EHLO', 'AUTH']),
            ('starttls on another port', 2587, cert('localhost'), ['/TLS[starttls]', ca()],
             ['EHLO', 'STARTTLS', 'TLS', 'EHLO', 'AUTH']),
        ]
        for name, port, options, extra, start in cases:
            with self.subTest(name):
                self.start(port, *options)
                result = self.send_to(f'/PORT[{port}]', *extra)
                self.assert_delivered(result, secure=True)
                self.assertEqual(self.commands()[:len(start)], start)
                self.assertEqual(self.commands()[-1], 'QUIT')
                self.assertEqual(result.stderr, b'')
                self.end_case()

    def test_refused_certificates_say_why_and_send_no_credentials(self):
        cases = [
            ('certificate for another name', cert('other'), [ca()],
             'certificate verification failed: hostname mismatch (checked against "localhost")'),
            ('self-signed without its file', cert('self'), [],
             'certificate verification failed: self-signed certificate'),
            ('private authority not trusted', cert('localhost'), [],
             'certificate verification failed: unable to get local issuer certificate'),
        ]
        for name, options, extra, reason in cases:
            with self.subTest(name):
                self.start(587, *options)
                result = self.send_to('/PORT[587]', *extra)
                self.assert_report(result, 'EIdTLSClientTLSHandShakeFailed',
                                   'SSL is not available on this server.\r\n' + reason)
                self.assertEqual(self.commands(), ['EHLO', 'STARTTLS'])
                self.assertEqual(self.sink.messages(), [])
                self.end_case()

    def test_verification_off_warns_and_delivers(self):
        self.start(587, *cert('other'))
        result = self.send_to('/PORT[587]', '/TLSVERIFY[no]')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b'Warning: /TLSVERIFY[no]', result.stderr)
        self.assert_no_credentials_in_clear()

    def test_starttls_required_but_not_offered_fails_after_quit(self):
        self.start(587)
        result = self.send_to('/PORT[587]')
        self.assert_report(result, 'EIdTLSClientTLSNotAvailable',
                           'Start SSL negotiation command failed.')
        self.assertEqual(self.commands(), ['EHLO', 'QUIT'])

    def test_optional_starttls_against_a_plain_server_never_sends_credentials_in_clear(self):
        self.start(25)
        result = self.send_to('/TLS[starttls-optional]')
        self.assert_report(result, 'EIdTLSClientTLSNotAvailable',
                           'TLS could not be started, and the user name and password are never '
                           'sent without it; the session ended before AUTH.')
        self.assertEqual(self.commands(), ['EHLO', 'QUIT'])
        self.assertEqual(self.sink.messages(), [])

    def test_optional_starttls_without_a_user_delivers_unencrypted(self):
        self.sink = Sink('--port', '25', '--command-log', self.log)
        result = self.send(user='', password='', extra=('/SERVER[localhost]',
                                                        '/TLS[starttls-optional]'))
        self.assertEqual(result.returncode, 0, result.stderr)
        _, envelope, _ = self.only_message()
        self.assertFalse(envelope['secure'])
        self.assertNotIn('STARTTLS', self.commands())
        self.assertNotIn('AUTH', self.commands())

    def test_implicit_tls_against_a_plain_server_fails_soon(self):
        self.start(465)
        started = time.monotonic()
        result = self.send_to('/PORT[465]')
        self.assertLess(time.monotonic() - started, 10)
        self.assert_report(result, 'EIdTLSClientTLSHandShakeFailed',
                           'SSL is not available on this server.\r\nTLS negotiation failed: ')
        self.assertNotIn('AUTH', self.commands())

    def test_bad_option_values_fail_before_any_connection(self):
        self.start(587, *cert('localhost'))
        for extra, text in [(('/PORT[70000]',), 'for /PORT[]: expected a port number'),
                            (('/TLS[ssl]',), 'for /TLS[]: accepted are none, starttls'),
                            (('/PORT[587]', '/CAFILE[/nonexistent.pem]'), 'cannot be read')]:
            with self.subTest(extra):
                result = self.send_to(*extra)
                self.assert_report(result, 'EInvalidOption', text)
        self.assertEqual(self.commands(), [])


def main():
    return base.main(TlsEndToEnd, with_certificates=True)


if __name__ == '__main__':
    sys.exit(main())
