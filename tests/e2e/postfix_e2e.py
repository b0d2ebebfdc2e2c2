#!/usr/bin/env python3
"""End-to-end tests against postfix, the server of many real relays: a private instance
(tests/e2e/private_postfix.py) in the suite's own network namespace. A relay that accepts only
clients presenting a certificate of its authority delivers what veltro sends with /CERT and
/KEY, and refuses it, with its own reason, without them.
"""
import email
import email.policy
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import veltro_e2e as base  # noqa: E402
from private_postfix import PrivatePostfix  # noqa: E402
from veltro_e2e import run_veltro  # noqa: E402


def certificate(name):
    return os.path.join(base.CERTS, name)


class PostfixEndToEnd(base.VeltroEndToEnd):

    def setUp(self):
        super().setUp()
        self.postfix = None

    def tearDown(self):
        if self.postfix:
            self.postfix.stop()
        super().tearDown()

    def send_to(self, to, *extra):
        body = self.file('body.txt', b'Hello,\r\nsent through postfix.\r\n')
        atta = self.file('report.txt', b'figures\r\n')
        return run_veltro('/SERVER[localhost]', f'/TO[{to}]', '/FROM[alice@example.test]',
                          '/SUBJECT[Monthly figures]', f'/BODY[{body}]', f'/ATTA[{atta}]', *extra)

    def start_client_certificate_relay(self):
        """STARTTLS with the test certificate; mail for relay.test is relayed only for a client
        whose certificate the test CA signed (and then lands in the suite's mailbox)."""
        self.postfix = PrivatePostfix({
            'smtpd_tls_security_level': 'may',
            'smtpd_tls_cert_file': certificate('localhost.pem'),
            'smtpd_tls_key_file': certificate('localhost.key'),
            'smtpd_tls_CAfile': certificate('ca.pem'),
            'smtpd_tls_ask_ccert': 'yes',
            'smtpd_tls_received_header': 'yes',
            'smtpd_relay_restrictions': 'permit_tls_all_clientcerts, reject_unauth_destination',
            'transport_maps': 'inline:{ relay.test=virtual: }',
        })

    def test_a_client_certificate_of_the_relays_authority_is_let_through(self):
        self.start_client_certificate_relay()
        result = self.send_to('bob@relay.test', '/TLS[starttls]',
                              f'/CAFILE[{certificate("ca.pem")}]',
                              f'/CERT[{certificate("client.pem")}]',
                              f'/KEY[{certificate("client.key")}]')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(b'Send complete!\r\n'), result.stdout)
        messages = self.postfix.messages()
        self.assertEqual(len(messages), 1, self.postfix.log_text())
        message = email.message_from_bytes(messages[0], policy=email.policy.compat32)
        self.assertEqual(message['To'], 'bob@relay.test')
        self.assertIn('Monthly figures', message['Subject'])
        self.assertRegex(message['Received'], r'\(Client CN "client", Issuer "veltro test CA" '
                                              r'\(verified OK\)\)')

    def test_without_a_client_certificate_the_relay_refuses_with_its_reason(self):
        self.start_client_certificate_relay()
        result = self.send_to('bob@relay.test', '/TLS[starttls]',
                              f'/CAFILE[{certificate("ca.pem")}]')
        self.assert_report(result, 'EIdSMTPReplyError', 'Relay access denied')
        self.assertEqual(self.postfix.messages(timeout=1), [])


def main():
    return base.main(PostfixEndToEnd, with_certificates=True, real_root=True)


if __name__ == '__main__':
    sys.exit(main())
