#!/usr/bin/env python3
"""End-to-end tests of the delivery options against the real SMTP server (nodemailer's
smtp-server): delivery status notifications asked with /DSN and read back from the envelope
the server parsed, /RCPTFAILS[allow] delivering to the recipients the server accepted, and
addresses beyond ASCII with and without SMTPUTF8.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import veltro_e2e as base  # noqa: E402
from veltro_e2e import Sink  # noqa: E402


class DeliveryEndToEnd(base.VeltroEndToEnd):
    def test_notifications_reach_the_server_on_mail_and_every_recipient(self):
        self.sink = Sink('--dsn')
        result = self.send(user='', password='', to='bob@example.org',
                           extra=('/CC[carol+tag@example.org]',
                                  '/DSN[notify=success,failure;ret=hdrs;envid=run 42+1]'))
        self.assertEqual(result.returncode, 0, result.stderr)
        _, envelope, _ = self.only_message()
        # The server decodes the xtext back to what was asked.
        self.assertEqual(envelope['mailFromArgs'], {'RET': 'HDRS', 'ENVID': 'run 42+1'})
        self.assertEqual(envelope['rcptTo'], ['bob@example.org', 'carol+tag@example.org'])
        self.assertEqual([args['NOTIFY'] for args in envelope['rcptToArgs']],
                         ['SUCCESS,FAILURE'] * 2)
        self.assertEqual([args['ORCPT'] for args in envelope['rcptToArgs']],
                         ['rfc822;bob@example.org', 'rfc822;carol+tag@example.org'])

    def test_notifications_from_a_server_without_dsn_send_nothing(self):
        self.sink = Sink()
        result = self.send(user='', password='', extra=('/DSN[notify=never]',))
        self.assert_report(result, 'EIdSMTPDSNNotOffered', 'The server does not offer DSN')
        self.assertEqual(self.sink.messages(), [])

    def test_refused_recipients_are_named_and_the_others_get_the_message(self):
        self.sink = Sink('--refuse-rcpt', 'nobody@example.org')
        result = self.send(user='', password='', to='bob@example.org',
                           extra=('/CC[nobody@example.org]', '/RCPTFAILS[allow]'))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(b'Send complete!\r\n'), result.stdout)
        self.assertEqual(result.stderr,
                         b'Recipient refused: nobody@example.org: 550 5.7.1 Relaying denied\r\n')
        _, envelope, _ = self.only_message()
        self.assertEqual(envelope['rcptTo'], ['bob@example.org'])

    def test_with_every_recipient_refused_nothing_is_sent(self):
        self.sink = Sink('--refuse-rcpt', 'nobody@example.org')
        result = self.send(user='', password='', to='nobody@example.org',
                           extra=('/RCPTFAILS[allow]',))
        self.assert_report(result, 'EIdSMTPReplyError', 'Relaying denied\r\n')
        self.assertEqual(self.sink.messages(), [])

    def test_an_international_address_goes_in_utf8_where_smtputf8_is_offered(self):
        self.sink = Sink()
        result = self.send(user='', password='', to='jürgen@müller.test')
        self.assertEqual(result.returncode, 0, result.stderr)
        _, envelope, raw = self.only_message()
        self.assertEqual(envelope['mailFromArgs'], {'SMTPUTF8': True})
        self.assertEqual(envelope['rcptTo'], ['jürgen@müller.test'])
        self.assertIn('\r\nTo: jürgen@müller.test\r\n'.encode(), raw)

    def test_without_smtputf8_domains_go_as_a_labels_and_local_parts_cannot_go(self):
        self.sink = Sink('--no-smtputf8')
        result = self.send(user='', password='', to='bob@müller.test')
        self.assertEqual(result.returncode, 0, result.stderr)
        _, envelope, raw = self.only_message()
        self.assertEqual(envelope['mailFromArgs'], {})
        self.assertIn(b'\r\nTo: bob@xn--mller-kva.test\r\n', raw)
        result = self.send(user='', password='', to='jürgen@example.org')
        self.assert_report(result, 'EIdSMTPAddressNotASCII',
                           'has a local part that is not ASCII and the server does not offer '
                           'SMTPUTF8')
        self.assertEqual(len(self.sink.messages()), 1)


def main():
    return base.main(DeliveryEndToEnd)


if __name__ == '__main__':
    sys.exit(main())
