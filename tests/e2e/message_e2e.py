#!/usr/bin/env python3
"""End-to-end tests of what the message says: non-ASCII text under UTF-8 and C locales,
several recipients with CC and BCC, several attachments, and input that must be refused
before connecting. The built veltro sends to the real SMTP server (tools/smtp-sink); every
message is read back with Python's email package (policy.default), an independent parser,
and every line is checked against RFC 5322 (CR LF only, at most 998 octets).
"""
import email
import email.policy
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import veltro_e2e as base  # noqa: E402
from veltro_e2e import Sink  # noqa: E402

SUBJECT = 'Grüße aus Köln =?x?Q?a?= — ok'
SENDER = 'Jörg Müller <joerg@example.org>'
BODY = 'Grüße aus Köln,\r\n€ 5 für die Brötchen.\r\n'
FILE_NAME = 'Grüße € rates.txt'
# A message prepared elsewhere, for /MESSAGE: LF line ends, 8-bit text, dot lines, a Bcc field.
PREPARED = ('From: Jörg Müller <joerg@example.org>\n'
            'To: bob@example.org\n'
            'Cc: carl@example.org\n'
            'Bcc: dora@example.org\n'
            'Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\n'
            'MIME-Version: 1.0\n'
            'Content-Type: text/plain; charset=UTF-8\n'
            'Content-Transfer-Encoding: 8bit\n'
            '\n'
            'Grüße,\n'
            '.a line with a dot\n'
            '.\n'
            'the end\n').encode('utf-8')


def run(*arguments, lang='C.UTF-8'):
    environment = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'LANG': lang}
    return subprocess.run([base.ARGS.veltro, *arguments], input=b'\n', capture_output=True,
                          timeout=300, env=environment)


class MessageEndToEnd(base.WorkFolderCase):
    def send(self, *options, body=b'Hello\r\n', lang='C.UTF-8'):
        return run('/SERVER[127.0.0.1]', '/FROM[alice@example.org]', '/SUBJECT[Test]',
                   f'/BODY[{self.file("body.txt", body)}]', *options, lang=lang)

    def delivered(self, result):
        """The one message the server stored, parsed, with its envelope; its lines checked."""
        self.assertEqual(result.returncode, 0, result.stderr)
        messages = self.sink.messages()
        self.assertEqual(len(messages), 1)
        raw, envelope = messages[0]
        for line in raw.split(b'\r\n'):
            self.assertNotIn(b'\r', line, 'a CR outside CR LF')
            self.assertNotIn(b'\n', line, 'an LF outside CR LF')
            self.assertLessEqual(len(line), 998, line[:80])
        header_block = raw.split(b'\r\n\r\n', 1)[0]
        self.assertTrue(all(line.strip() for line in header_block.split(b'\r\n')))
        return email.message_from_bytes(raw, policy=email.policy.default), envelope, raw

    def assert_refused_before_connecting(self, result, class_name, text):
        # No server listens: a check made after connecting would report "Connection refused".
        self.assertEqual(result.returncode, 1)
        stderr = result.stderr.decode('utf-8', 'replace')
        self.assertRegex(stderr, rf'^Exception {class_name} in module veltro')
        self.assertIn(text, stderr)
        self.assertNotIn('Socket Error', stderr)

    def send_utf8(self, lang):
        self.sink = Sink()
        body = self.file('body.txt', BODY.encode('utf-8'))
        attachment = self.file(FILE_NAME, b'rates')
        return run('/SERVER[127.0.0.1]', '/TO[bob@example.org]', f'/FROM[{SENDER}]',
                   f'/SUBJECT[{SUBJECT}]', f'/BODY[{body}]', f'/ATTA[{attachment}]', lang=lang)

    def test_utf8_subject_sender_body_and_file_name_under_a_utf8_locale(self):
        message, envelope, raw = self.delivered(self.send_utf8('C.UTF-8'))
        self.assertEqual(message['Subject'], SUBJECT)
        self.assertEqual(message['From'].addresses[0].display_name, SENDER)
        self.assertEqual(message['From'].addresses[0].addr_spec, 'joerg@example.org')
        self.assertEqual(envelope['mailFrom'], 'joerg@example.org')
        self.assertIn(b'=?UTF-8?B?', raw)
        self.assertRegex(message['Message-ID'], r'^<[a-z2-7]{26}@[^>]+>$')
        text, attachment = message.get_payload()
        self.assertEqual(text.get_content_charset(), 'utf-8')
        self.assertEqual(text.get_content().replace('\r\n', '\n'), BODY.replace('\r\n', '\n'))
        self.assertEqual(attachment.get_filename(), FILE_NAME)
        self.assertEqual(attachment.get_content(), b'rates')

    def test_the_same_bytes_under_the_c_locale_arrive_as_latin_1(self):
        message, _, raw = self.delivered(self.send_utf8('C'))
        # ISO-8859-1 is what the C locale names: every typed byte arrives, none is lost.
        self.assertIn(b'=?ISO-8859-1?Q?', raw)
        self.assertEqual(message['Subject'].encode('latin-1'), SUBJECT.encode('utf-8'))
        text, attachment = message.get_payload()
        self.assertEqual(text.get_content_charset(), 'iso-8859-1')
        self.assertEqual(text.get_content().encode('latin-1').replace(b'\r\n', b'\n'),
                         BODY.encode('utf-8').replace(b'\r\n', b'\n'))
        self.assertEqual(attachment.get_filename().encode('latin-1'), FILE_NAME.encode('utf-8'))

    def test_a_6000_character_body_line_arrives_whole(self):
        self.sink = Sink()
        line = ''.join(chr(ord('a') + i % 26) for i in range(6000))
        message, _, _ = self.delivered(self.send(
            '/TO[bob@example.org]', f'/ATTA[{self.file("a.txt", b"x")}]',
            body=line.encode('ascii') + b'\r\n'))
        text = message.get_payload()[0]
        self.assertEqual(text['Content-Transfer-Encoding'], 'quoted-printable')
        self.assertEqual(text.get_content().rstrip('\r\n'), line)

    def test_an_html_version_goes_beside_the_text_inside_the_mixed_parts(self):
        # A line too long for SMTP goes quoted-printable; both parts read back as sent.
        html = ('<html><body><p>Grüße &amp; <b>Köln</b></p>\r\n<p>' + 'x' * 1200 +
                '</p></body></html>\r\n').encode('utf-8')
        html_file = self.file('report.html', html)
        atta = f'/ATTA[{self.file("a.txt", b"rates")}]'
        cases = [
            ('with /BODY', [f'/BODY[{self.file("body.txt", BODY.encode("utf-8"))}]'],
             BODY.encode('utf-8')),
            ('text made from the HTML', [],
             ('Grüße & Köln\r\n\r\n' + 'x' * 1200 + '\r\n').encode('utf-8')),
        ]
        for name, body, text in cases:
            with self.subTest(name):
                self.sink = Sink()
                message, _, _ = self.delivered(run(
                    '/SERVER[127.0.0.1]', '/FROM[alice@example.org]', '/TO[bob@example.org]',
                    '/SUBJECT[Report]', *body, f'/HTML[{html_file}]', atta))
                self.sink.stop()
                self.assertEqual(message.get_content_type(), 'multipart/mixed')
                alternative, attachment = message.get_payload()
                self.assertEqual(alternative.get_content_type(), 'multipart/alternative')
                plain, markup = alternative.get_payload()
                self.assertEqual(plain.get_content_type(), 'text/plain')
                self.assertEqual(markup.get_content_type(), 'text/html')
                self.assertEqual(markup.get_content_charset(), 'utf-8')
                self.assertEqual(markup['Content-Transfer-Encoding'], 'quoted-printable')
                for part, sent in ((markup, html), (plain, text)):
                    self.assertEqual(part.get_payload(decode=True).replace(b'\r\n', b'\n'),
                                     sent.replace(b'\r\n', b'\n'))
                self.assertEqual(attachment.get_content(), b'rates')

    def test_recipients_in_to_cc_and_bcc(self):
        self.sink = Sink()
        result = self.send('/TO[a@example.org, "Doe, Bea" <b@example.org>,c@example.org]',
                           '/cc[Carl <carl@example.org>, dora@example.org]',
                           '/BCC[hidden@example.org]', f'/ATTA[{self.file("a.txt", b"x")}]')
        message, envelope, raw = self.delivered(result)
        self.assertEqual(envelope['rcptTo'],
                         ['a@example.org', 'b@example.org', 'c@example.org', 'carl@example.org',
                          'dora@example.org', 'hidden@example.org'])
        self.assertEqual([a.addr_spec for a in message['To'].addresses],
                         ['a@example.org', 'b@example.org', 'c@example.org'])
        self.assertEqual(message['To'].addresses[1].display_name, 'Doe, Bea')
        self.assertEqual([a.addr_spec for a in message['Cc'].addresses],
                         ['carl@example.org', 'dora@example.org'])
        self.assertIsNone(message['Bcc'])
        self.assertNotIn(b'hidden', raw)

    def test_two_thousand_recipients_each_get_their_own_rcpt(self):
        self.sink = Sink()
        addresses = [f'r{i}@example.org' for i in range(2000)]
        message, envelope, _ = self.delivered(self.send('/TO[' + ', '.join(addresses) + ']',
                                                        f'/ATTA[{self.file("a.txt", b"x")}]'))
        self.assertEqual(envelope['rcptTo'], addresses)
        self.assertEqual([a.addr_spec for a in message['To'].addresses], addresses)

    def test_three_attach_files_without_atta(self):
        self.sink = Sink()
        contents = [b'first', os.urandom(5000), b'.\r\nthird\r\n']
        files = [self.file(name, content)
                 for name, content in zip(['one.txt', 'two.bin', 'three.txt'], contents)]
        message, _, _ = self.delivered(
            self.send('/TO[bob@example.org]', *[f'/ATTACH[{f}]' for f in files]))
        attachments = list(message.iter_attachments())
        self.assertEqual([a.get_filename() for a in attachments],
                         ['one.txt', 'two.bin', 'three.txt'])
        self.assertEqual([a.get_content() for a in attachments], contents)

    def test_atta_comes_first_then_the_attach_files(self):
        self.sink = Sink()
        message, _, _ = self.delivered(self.send(
            '/TO[bob@example.org]', f'/ATTACH[{self.file("later.txt", b"2")}]', f'/ATTA[{self.file("first.txt", b"1")}]'))
        self.assertEqual([a.get_filename() for a in message.iter_attachments()],
                         ['first.txt', 'later.txt'])

    def test_a_legal_fold_in_the_subject_keeps_the_header_block_whole(self):
        self.sink = Sink()
        subject = 'a' * 60 + '\r\n\t' + 'b' * 30
        message, _, _ = self.delivered(self.send(
            '/TO[bob@example.org]', f'/SUBJECT[{subject}]', f'/ATTA[{self.file("a.txt", b"x")}]'))
        self.assertEqual(message['Subject'], 'a' * 60 + ' ' + 'b' * 30)
        self.assertEqual(message['MIME-Version'], '1.0')
        self.assertEqual(message.get_content_type(), 'multipart/mixed')

    def test_the_size_is_declared_to_a_server_that_offers_it(self):
        self.sink = Sink('--size', '100000')
        message, envelope, raw = self.delivered(self.send(
            '/TO[bob@example.org]', f'/ATTA[{self.file("a.bin", os.urandom(20000))}]',
            body='Grüße\r\n.dot\r\n'.encode('utf-8')))
        self.assertEqual(envelope['mailFromArgs'].get('BODY'), '8BITMIME')
        # Exact, or one more on the 1st to 9th of a month (the date may gain a digit).
        self.assertIn(int(envelope['mailFromArgs']['SIZE']) - len(raw), (0, 1))
        self.assertEqual(message.get_payload()[0].get_content(), 'Grüße\r\n.dot\r\n')

    def test_a_message_over_the_servers_limit_is_refused_before_mail_from(self):
        log = os.path.join(self.work, 'commands.log')
        self.sink = Sink('--size', '3000', '--command-log', log)
        result = self.send('/TO[bob@example.org]',
                           f'/ATTA[{self.file("a.bin", os.urandom(5000))}]')
        self.assertEqual(result.returncode, 1)
        stderr = result.stderr.decode('utf-8', 'replace')
        self.assertRegex(stderr, r'^Exception EIdSMTPMessageTooLarge in module veltro')
        self.assertRegex(stderr, r'The message is \d+ octets, more than the 3000 octets')
        self.assertEqual(self.sink.messages(), [])
        with open(log) as f:
            self.assertEqual(f.read().split(), ['EHLO', 'QUIT'])

    def test_bad_input_is_refused_before_connecting(self):
        atta = self.file('a.txt', b'x')
        broken = self.file('a\r\nb.txt', b'x')
        nul_html = self.file('nul.html', b'<p>a\0b</p>')
        latin1_html = self.file('latin1.html', b'<p>Gr\xfc\xdfe</p>')
        cases = [
            (['/TO[a@example.org,,b@example.org]'], 'EInvalidOption', 'entry 2 of the list is empty'),
            (['/TO[x@example.org]', '/CC[Friends: a@example.org, b@example.org;]'],
             'EInvalidOption', '/CC: groups'),
            (['/TO[bob@example.org' + '\v' * 80 + ' xyz]'], 'EInvalidOption', 'control character'),
            (['/TO[b@example.org]', '/SUBJECT[Hi\r\nBcc: victim@example.org]'],
             'EIdHeaderLineBreak', '"Subject"'),
            (['/TO[b@example.org]', f'/ATTACH[{broken}]'], 'EIdHeaderLineBreak',
             'Content-Disposition'),
            (['/TO[b@example.org]', f'/ATTACH[{atta}]', '/ATTACH[/no/such/file]'],
             'EFOpenError', 'Cannot open file "/no/such/file". No such file or directory'),
            (['/TO[b@example.org]', '/ATTACH[]'], 'EInvalidOption', '/ATTACH: no file name'),
            ([f'/TO[{"l" * 65}@example.org]'], 'EInvalidOption',
             f'/TO: the address "{"l" * 65}@example.org" has a local part of 65 octets'),
            ([f'/TO[b@example.org, {"l" * 64}@{"d" * 190}]'], 'EInvalidOption',
             'is 255 octets; RFC 5321 allows 254'),
            (['/TO[b@example.org]', b'/FROM[j\xfcrgen@example.org]'], 'EInvalidOption',
             '/FROM: the address "j\\xFCrgen@example.org" is not valid UTF-8'),
            (['/TO[b@example.org]', f'/HTML[{nul_html}]'],
             'EInvalidOption', 'is not text: it holds a NUL byte'),
            (['/TO[b@example.org]', f'/HTML[{latin1_html}]'],
             'EInvalidOption', 'is not text in UTF-8'),
            (['/TO[b@example.org]', '/CHUNKING[maybe]'], 'EInvalidOption',
             'Invalid value "maybe" for /CHUNKING[]'),
        ]
        for options, class_name, text in cases:
            with self.subTest(options=options[-1][:40]):
                self.assert_refused_before_connecting(self.send(*options), class_name, text)


    def send_prepared(self, *options, message=PREPARED, source=None):
        source = source or self.file('prepared.eml', message)
        return subprocess.run([base.ARGS.veltro, '/SERVER[127.0.0.1]', f'/MESSAGE[{source}]',
                               *options], input=message if source == '-' else b'',
                              capture_output=True, timeout=300,
                              env={'PATH': os.environ.get('PATH', ''), 'LANG': 'C.UTF-8'})

    def test_the_headers_give_the_envelope_and_the_message_arrives_as_it_stands(self):
        self.sink = Sink('--size', '100000')
        message, envelope, raw = self.delivered(self.send_prepared())
        self.assertEqual(envelope['mailFrom'], 'joerg@example.org')
        self.assertEqual(envelope['rcptTo'],
                         ['bob@example.org', 'carl@example.org', 'dora@example.org'])
        self.assertEqual(envelope['mailFromArgs'].get('BODY'), '8BITMIME')
        self.assertEqual(int(envelope['mailFromArgs']['SIZE']), len(raw))
        self.assertIsNone(message['Bcc'])
        self.assertNotIn(b'dora', raw)
        self.assertRegex(message['Message-ID'], r'^<[A-Za-z0-9]+@[^>]+>$')
        self.assertIsNotNone(message['Date'].datetime)
        self.assertIsNone(message['X-Mailer'])
        self.assertEqual(message['Subject'], 'Grüße')
        head, body = raw.split(b'\r\n\r\n', 1)
        self.assertTrue(head.startswith(PREPARED.split(b'\nBcc')[0].replace(b'\n', b'\r\n')))
        self.assertEqual(body, PREPARED.split(b'\n\n', 1)[1].replace(b'\n', b'\r\n'))

    def test_standard_input_and_the_options_choose_the_envelope(self):
        self.sink = Sink()
        _, envelope, raw = self.delivered(self.send_prepared(
            '/FROM[bounces@example.org]', '/TO[erin@example.org]', source='-'))
        self.assertEqual(envelope['mailFrom'], 'bounces@example.org')
        self.assertEqual(envelope['rcptTo'], ['erin@example.org'])
        self.assertIn(b'\r\nTo: bob@example.org\r\n', raw)

    def test_an_eight_bit_message_is_refused_by_a_server_without_8bitmime(self):
        self.sink = Sink('--no-8bitmime')
        result = self.send_prepared()
        self.assertEqual(result.returncode, 1)
        self.assertIn(b'Exception EIdSMTPEightBitNotOffered', result.stderr)
        self.assertEqual(self.sink.messages(), [])

    def test_a_message_without_headers_or_recipients_is_refused_before_connecting(self):
        for message, text in [(b'Hello Bob,\n', 'line 1 is not a header field'),
                              (b'From: a@example.org\n\nHello\n', 'has no recipient')]:
            with self.subTest(text=text):
                self.assert_refused_before_connecting(self.send_prepared(message=message),
                                                      'EInvalidOption', text)
        self.assert_refused_before_connecting(
            self.send_prepared(f'/BODY[{self.file("b.txt", b"x")}]'), 'EInvalidOption',
            'cannot be combined with /BODY')


def main():
    return base.main(MessageEndToEnd)


if __name__ == '__main__':
    sys.exit(main())
