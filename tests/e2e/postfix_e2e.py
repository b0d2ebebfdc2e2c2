#!/usr/bin/env python3
"""End-to-end tests against postfix, the server of many real relays: a private instance
(tests/e2e/private_postfix.py) in the suite's own network namespace. A relay that accepts only
clients presenting a certificate of its authority delivers what veltro sends with /CERT and
/KEY, and refuses it, with its own reason, without them. Postfix's CHUNKING takes the message
in BDAT chunks, its SMTPUTF8 an address beyond ASCII as UTF-8 (and without SMTPUTF8 the domain
as its A-label), and a DSN request for success brings the sender a notification. cron mails a
local user through the sendmail link.
"""
import email
import email.policy
import os
import re
import subprocess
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

    def test_a_cron_job_mails_a_local_user_through_the_sendmail_link(self):
        """cron runs "sendmail -FCronDaemon -i -B8BITMIME -oem user" with its output on
        standard input; the user name goes as given, and postfix adds its domain."""
        self.postfix = PrivatePostfix()
        config_home = os.path.join(self.work, 'config')
        os.makedirs(os.path.join(config_home, 'veltro'))
        with open(os.path.join(config_home, 'veltro', 'config.toml'), 'w') as f:
            f.write('default = "local"\n[local]\nserver = "127.0.0.1"\n'
                    'from = "root@example.test"\n')
        sendmail = os.path.join(self.work, 'sendmail')
        os.symlink(base.ARGS.veltro, sendmail)
        output = (b'From: root (Cron Daemon)\nTo: root\nSubject: Cron <root@host> backup\n'
                  b'Content-Type: text/plain; charset=UTF-8\n\nbackup done\n.\n8 files \xe2\x9c\x93\n')
        result = subprocess.run([sendmail, '-FCronDaemon', '-i', '-B8BITMIME', '-oem', 'root'],
                                input=output, capture_output=True, timeout=120,
                                env={'PATH': os.environ.get('PATH', ''), 'HOME': self.work,
                                     'XDG_CONFIG_HOME': config_home})
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b'', b''))
        messages = self.postfix.messages()
        self.assertEqual(len(messages), 1, self.postfix.log_text())
        message = email.message_from_bytes(messages[0], policy=email.policy.default)
        self.assertEqual(message['Delivered-To'], 'root@example.test')
        self.assertEqual(message['Subject'], 'Cron <root@host> backup')
        self.assertEqual(message.get_content(), 'backup done\n.\n8 files \u2713\n')

    def test_without_a_client_certificate_the_relay_refuses_with_its_reason(self):
        self.start_client_certificate_relay()
        result = self.send_to('bob@relay.test', '/TLS[starttls]',
                              f'/CAFILE[{certificate("ca.pem")}]')
        self.assert_report(result, 'EIdSMTPReplyError', 'Relay access denied')
        self.assertEqual(self.postfix.messages(timeout=1), [])

    def delivered(self, result, count=1):
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(b'Send complete!\r\n'), result.stdout)
        messages = self.postfix.messages(count)
        self.assertEqual(len(messages), count, self.postfix.log_text())
        return [email.message_from_bytes(m, policy=email.policy.default) for m in messages]

    def test_the_message_goes_in_bdat_chunks_and_arrives_whole(self):
        self.postfix = PrivatePostfix()
        trace = os.path.join(self.work, 'trace.txt')
        attachment = bytes(range(256)) * 4096
        body = self.file('body.txt', b'Hello,\r\n.a line with a dot\r\n')
        atta = self.file('figures.bin', attachment)
        result = run_veltro('/SERVER[localhost]', '/TO[bob@example.test]',
                            '/FROM[alice@example.test]', '/SUBJECT[Chunked]', f'/BODY[{body}]',
                            f'/ATTA[{atta}]', f'/TRACE[{trace}]')
        message, = self.delivered(result)
        with open(trace, encoding='utf-8', errors='replace') as f:
            sent = re.findall(r'^ *[0-9.]+ > (.*)$', f.read(), re.MULTILINE)
        self.assertIn('BDAT', {line.split()[0] for line in sent})
        self.assertNotIn('DATA', sent)
        self.assertRegex(sent[sent.index('QUIT') - 1], r'^BDAT \d+ LAST$')
        text, figures = message.get_payload()
        self.assertEqual(text.get_content().replace('\r\n', '\n'),
                         'Hello,\n.a line with a dot\n')
        self.assertEqual(figures.get_content(), attachment)

    def test_an_address_beyond_ascii_arrives_as_utf8_with_smtputf8(self):
        self.postfix = PrivatePostfix({'smtputf8_enable': 'yes'}, domains=('müller.test',))
        message, = self.delivered(self.send_to('jürgen@müller.test'))
        self.assertEqual(message['To'], 'jürgen@müller.test')
        self.assertIn('for <jürgen@müller.test>', message['Received'])

    def test_in_a_utf8_session_header_text_is_utf8_and_the_notification_names_the_recipient(
            self):
        self.postfix = PrivatePostfix({'smtputf8_enable': 'yes'}, domains=('müller.test',))
        body = self.file('body.txt', b'Hallo,\r\n')
        atta = self.file('report.txt', b'figures\r\n')
        result = subprocess.run(
            [base.ARGS.veltro, '/SERVER[localhost]', '/TO[jürgen@müller.test]',
             '/FROM[Jörg Müller <alice@example.test>]', '/SUBJECT[Grüße aus Köln]',
             f'/BODY[{body}]', f'/ATTA[{atta}]', '/DSN[notify=success]'],
            input=b'\n', capture_output=True, timeout=120,
            env={**os.environ, 'LC_ALL': 'C.UTF-8'})
        delivered = self.delivered(result, count=2)
        message, = [m for m in delivered if m['To'] == 'jürgen@müller.test']
        # The mailbox keeps the header lines as they came, in UTF-8, with LF line ends.
        raw = message.as_bytes()
        self.assertIn('\nSubject: Grüße aus Köln\n'.encode(), raw)
        self.assertIn('\nFrom: "Jörg Müller'.encode(), raw)
        self.assertNotIn(b'=?', raw)
        report, = [m for m in delivered if m.get_content_type() == 'multipart/report']
        self.assertIn('\nOriginal-Recipient: utf-8;jürgen@müller.test\n'.encode(),
                      report.as_bytes())

    def test_without_smtputf8_the_domain_arrives_as_its_a_label(self):
        self.postfix = PrivatePostfix({'smtputf8_enable': 'no'},
                                      domains=('xn--mller-kva.test',))
        message, = self.delivered(self.send_to('bob@müller.test'))
        self.assertEqual(message['To'], 'bob@xn--mller-kva.test')

    def test_a_notification_of_success_reaches_the_sender(self):
        self.postfix = PrivatePostfix()
        delivered = self.delivered(self.send_to('bob@example.test', '/DSN[notify=success]'),
                                   count=2)
        reports = [m for m in delivered if m.get_content_type() == 'multipart/report']
        self.assertEqual(len(reports), 1, [m['Subject'] for m in delivered])
        self.assertEqual(reports[0]['To'], 'alice@example.test')
        status = reports[0].get_payload()[1]
        self.assertEqual(status.get_content_type(), 'message/delivery-status')
        self.assertIn('Action: delivered', status.as_string())


def main():
    return base.main(PostfixEndToEnd, with_certificates=True, real_root=True)


if __name__ == '__main__':
    sys.exit(main())
