#!/usr/bin/env python3
"""End-to-end tests: the built veltro program against a real SMTP server on 127.0.0.1:25.

The server is nodemailer's smtp-server (tools/smtp-sink), started and stopped here; every
message it accepts is read back with Python's own email package, an independent MIME parser.
veltro always uses port 25: the tests run inside a private network namespace of their own
(tools/private_loopback.py), where port 25 is free to bind whoever runs them.
"""
import argparse
import email
import email.policy
import json
import os
import shutil
import subprocess
import sys
import socket
import tempfile
import threading
import time
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools')
sys.path.insert(0, TOOLS)
from private_loopback import ensure_private_loopback  # noqa: E402

ARGS = None
# The folder of the test certificates, for scripts started with certificates.
CERTS = None


class Sink:
    """One smtp-sink process; stores each accepted message in a directory."""

    def __init__(self, *options):
        self.dir = tempfile.mkdtemp(prefix='veltro-sink-')
        command = ['node', os.path.join(ARGS.sink, 'server.js'), '--host', '127.0.0.1',
                   '--port', '25', '--dir', self.dir, *options]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        line = self.process.stdout.readline()
        if not line.startswith('ready'):
            self.stop()
            raise RuntimeError('smtp-sink did not start: ' + line + self.process.stderr.read())

    def messages(self):
        names = sorted(n for n in os.listdir(self.dir) if n.endswith('.eml'))
        result = []
        for name in names:
            with open(os.path.join(self.dir, name), 'rb') as f:
                raw = f.read()
            with open(os.path.join(self.dir, name[:-4] + '.json')) as f:
                envelope = json.load(f)
            result.append((raw, envelope))
        return result

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class OddServer:
    """A scripted server on 127.0.0.1:25 for replies a real server will not give on demand:
    it answers each command line with the reply the script gives for its first word."""

    def __init__(self, greeting, replies):
        self.greeting, self.replies, self.received = greeting, replies, []
        self.listener = socket.create_server(('127.0.0.1', 25))
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        connection, _ = self.listener.accept()
        with connection, connection.makefile('rb') as lines:
            connection.sendall(self.greeting)
            in_data = False
            for line in lines:
                self.received.append(line)
                if in_data:
                    if line == b'.\r\n':
                        in_data = False
                        connection.sendall(b'250 queued\r\n')
                    continue
                word = line.split()[0].upper() if line.split() else b''
                connection.sendall(self.replies.get(word, b'250 ok\r\n'))
                in_data = word == b'DATA'
                if word == b'QUIT':
                    break

    def stop(self):
        self.listener.close()
        self.thread.join(timeout=10)


def run_veltro(*arguments, timeout=120):
    return subprocess.run([ARGS.veltro, *arguments], input=b'\n', capture_output=True,
                          timeout=timeout)


def parse(raw):
    return email.message_from_bytes(raw, policy=email.policy.compat32)


class WorkFolderCase(unittest.TestCase):
    """A test with a folder of its own for the files it writes, and at most one sink, both
    removed when it ends."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='veltro-e2e-')
        self.sink = None

    def tearDown(self):
        if self.sink:
            self.sink.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def file(self, name, content):
        path = os.path.join(self.work, name)
        with open(path, 'wb') as f:
            f.write(content)
        return path


class VeltroEndToEnd(WorkFolderCase):

    def send(self, body=b'Hello,\r\nthe figures are attached.\r\n', attachment=b'%PDF-1.4 test',
             user='alice', password='wonderland', to='bob@example.org', extra=()):
        body_path = self.file('body.txt', body)
        atta_path = self.file('report.pdf', attachment)
        return run_veltro('/SERVER[127.0.0.1]', f'/TO[{to}]',
                          '/FROM[Alice Example <alice@example.org>]', '/SUBJECT[Monthly figures]',
                          f'/BODY[{body_path}]', f'/ATTA[{atta_path}]', f'/USER[{user}]',
                          f'/PASSWORD[{password}]', *extra)

    def assert_report(self, result, class_name, message_part):
        self.assertEqual(result.returncode, 1, result.stderr)
        stderr = result.stderr.decode('latin-1')
        self.assertRegex(stderr, rf'^Exception {class_name} in module veltro at [0-9A-F]{{8}}\.\r\n')
        self.assertIn(message_part, stderr)
        self.assertTrue(stderr.endswith('\r\n\r\n'), stderr)
        self.assertNotIn('Send complete!', result.stdout.decode('latin-1'))

    def assert_delivered(self, result, secure):
        """Delivered by alice's login, encrypted or not, with the attachment whole."""
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(b'Send complete!\r\n'), result.stdout)
        message, envelope, _ = self.only_message()
        self.assertEqual(envelope['user'], 'alice')
        self.assertEqual(envelope['secure'], secure)
        self.assertEqual(message.get_payload()[1].get_payload(decode=True), b'%PDF-1.4 test')

    def only_message(self):
        messages = self.sink.messages()
        self.assertEqual(len(messages), 1)
        raw, envelope = messages[0]
        return parse(raw), envelope, raw

    def test_bracketed_ipv6_literal_reaches_the_server_and_is_echoed_as_typed(self):
        self.sink = Sink('--host', '::1')
        body = self.file('body.txt', b'Hello\r\n')
        atta = self.file('a.bin', b'x')
        result = run_veltro('/SERVER[[::1]]', '/TO[bob@example.org]', '/FROM[alice@example.org]',
                            f'/BODY[{body}]', f'/ATTA[{atta}]')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, f'[::1        bob@example.org   alice@example.org   '
                                        f'{body}   {atta}   \r\nSend complete!\r\n'.encode())
        _, envelope, _ = self.only_message()
        self.assertEqual(envelope['rcptTo'], ['bob@example.org'])

    def test_default_road_with_auth_login_and_pipelining(self):
        self.sink = Sink('--user', 'alice', '--password', 'wonderland', '--require-auth')
        result = self.send()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(b'Send complete!\r\n'), result.stdout)
        self.assertNotIn(b'wonderland', result.stdout + result.stderr)
        message, envelope, _ = self.only_message()
        self.assertEqual(envelope['user'], 'alice')
        self.assertEqual(envelope['mailFrom'], 'alice@example.org')
        self.assertEqual(envelope['rcptTo'], ['bob@example.org'])
        self.assertEqual(message['From'],
                         '"Alice Example <alice@example.org>" <alice@example.org>')
        self.assertEqual(message['Subject'], 'Monthly figures')
        self.assertEqual(message['To'], 'bob@example.org')
        self.assertEqual(message['MIME-Version'], '1.0')
        self.assertRegex(message['Date'], r'^[A-Z][a-z]{2}, \d{1,2} [A-Z][a-z]{2} \d{4} '
                                          r'\d\d:\d\d:\d\d [+-]\d{4}$')
        self.assertEqual(message.get_content_type(), 'multipart/mixed')
        text, attachment = message.get_payload()
        self.assertEqual(text.get_content_type(), 'text/plain')
        self.assertEqual(text['Content-Transfer-Encoding'], '7bit')
        self.assertEqual(text.get_payload(decode=True), b'Hello,\r\nthe figures are attached.\r\n')
        self.assertEqual(attachment.get_filename(), 'report.pdf')
        self.assertEqual(attachment['Content-Transfer-Encoding'], 'base64')
        self.assertEqual(attachment.get_payload(decode=True), b'%PDF-1.4 test')

    def test_password_is_hidden_from_the_process_list(self):
        self.sink = Sink('--user', 'alice', '--password', 'wonderland', '--require-auth')
        body = self.file('body.txt', b'text\r\n')
        atta = self.file('a.bin', b'x')
        process = subprocess.Popen(
            [ARGS.veltro, '/SERVER[127.0.0.1]', '/TO[bob@example.org]', '/FROM[alice@example.org]',
             f'/BODY[{body}]', f'/ATTA[{atta}]', '/USER[alice]', '/Password[wonderland]'],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # The program waits for Enter after the send: its argument memory is final by then.
            self.assertTrue(process.stdout.readline().endswith(b'\r\n'))
            self.assertEqual(process.stdout.readline(), b'Send complete!\r\n')
            with open(f'/proc/{process.pid}/cmdline', 'rb') as f:
                arguments = f.read().split(b'\0')
            self.assertIn(b'/Password[**********]', arguments)
            self.assertNotIn(b'wonderland', b' '.join(arguments))
        finally:
            process.communicate(b'\n', timeout=30)
        self.assertEqual(process.returncode, 0)
        self.assertEqual(self.sink.messages()[0][1]['user'], 'alice')

    def test_wrong_password_is_a_reply_error(self):
        self.sink = Sink('--user', 'alice', '--password', 'wonderland', '--require-auth')
        result = self.send(password='guess')
        self.assert_report(result, 'EIdSMTPReplyError', 'Authentication credentials invalid')
        self.assertNotIn(b'guess', result.stdout + result.stderr)
        self.assertEqual(self.sink.messages(), [])

    def test_refused_recipient_is_a_reply_error(self):
        self.sink = Sink('--refuse-rcpt', 'nobody@example.org')
        result = self.send(to='nobody@example.org')
        self.assert_report(result, 'EIdSMTPReplyError', 'Relaying denied\r\n.\r\n')
        self.assertEqual(self.sink.messages(), [])

    def test_dot_lines_and_eight_bit_text_arrive_intact(self):
        self.sink = Sink()
        body = b'.\r\n..two\r\n.leading dot\r\ncaf\xe9 cr\xe8me\r\nlast line without end'
        result = self.send(body=body)
        self.assertEqual(result.returncode, 0, result.stderr)
        message, _, _ = self.only_message()
        text = message.get_payload()[0]
        self.assertEqual(text['Content-Transfer-Encoding'], '8bit')
        self.assertEqual(text.get_payload(decode=True),
                         b'.\r\n..two\r\n.leading dot\r\ncaf\xe9 cr\xe8me\r\nlast line without end\r\n')

    def test_empty_body_gives_a_single_part_message(self):
        self.sink = Sink()
        result = self.send(body=b'', attachment=b'\x00\x01binary\xff')
        self.assertEqual(result.returncode, 0, result.stderr)
        message, _, _ = self.only_message()
        self.assertFalse(message.is_multipart())
        self.assertEqual(message.get_content_type(), 'application/octet-stream')
        self.assertEqual(message.get_filename(), 'report.pdf')
        self.assertEqual(message.get_payload(decode=True), b'\x00\x01binary\xff')

    def test_attachments_of_many_sizes_decode_to_the_file(self):
        self.sink = Sink()
        for size in (0, 1, 57, 58, 5 * 1024 * 1024 + 7):
            with self.subTest(size=size):
                content = os.urandom(size)
                result = self.send(attachment=content)
                self.assertEqual(result.returncode, 0, result.stderr)
                raw, _ = self.sink.messages()[-1]
                attachment = parse(raw).get_payload()[1]
                self.assertEqual(attachment.get_payload(decode=True) or b'', content)
                lines = attachment.get_payload().split('\r\n') if size else []
                self.assertTrue(all(len(line) <= 76 for line in lines))

    def test_missing_body_file_fails_before_connecting(self):
        self.sink = Sink()
        missing = os.path.join(self.work, 'no-such-body.txt')
        result = run_veltro('/SERVER[127.0.0.1]', '/TO[bob@example.org]', f'/BODY[{missing}]')
        self.assert_report(result, 'EFOpenError',
                           f'Cannot open file "{missing}". No such file or directory.\r\n')
        self.assertEqual(self.sink.messages(), [])

    def test_missing_attachment_fails_inside_the_data_phase(self):
        self.sink = Sink()
        body = self.file('body.txt', b'text\r\n')
        missing = os.path.join(self.work, 'gone.pdf')
        result = run_veltro('/SERVER[127.0.0.1]', '/TO[bob@example.org]',
                            '/FROM[alice@example.org]', f'/BODY[{body}]', f'/ATTA[{missing}]')
        self.assert_report(result, 'EFOpenError', f'Cannot open file "{missing}".')
        time.sleep(0.2)
        self.assertEqual(self.sink.messages(), [])

    def test_empty_server_finds_the_connection_closed(self):
        body = self.file('body.txt', b'text\r\n')
        result = run_veltro(f'/BODY[{body}]')
        self.assert_report(result, 'EIdConnClosedGracefully', '\r\nConnection Closed Gracefully.\r\n')

    def test_sender_the_parser_rejects_fails_before_connecting(self):
        self.sink = Sink()
        body = self.file('body.txt', b'text\r\n')
        result = run_veltro('/SERVER[127.0.0.1]', f'/BODY[{body}]', '/FROM[<a@b.org> x@y.org]')
        self.assert_report(result, 'EIdEmailParseError', '\r\n@ Outside address.\r\n')

    def test_no_recipient_makes_the_server_refuse_data(self):
        self.sink = Sink()
        result = self.send(to='')
        self.assert_report(result, 'EIdSMTPReplyError', '\r\nError: need RCPT command\r\n.\r\n')
        self.assertEqual(self.sink.messages(), [])

    def test_quit_not_answered_with_221_fails_after_the_message_was_accepted(self):
        server = OddServer(b'220 odd\r\n', {b'EHLO': b'250 odd\r\n', b'DATA': b'354 go\r\n',
                                                b'QUIT': b'500 no\r\n'})
        try:
            result = self.send(user='')
        finally:
            server.stop()
        self.assert_report(result, 'EIdSMTPReplyError', '\r\nno\r\n.\r\n')
        self.assertIn(b'.\r\n', server.received)

    def test_greeting_refusal_is_raised_after_quit(self):
        server = OddServer(b'554 no service\r\n', {b'QUIT': b'221 bye\r\n'})
        try:
            result = self.send()
        finally:
            server.stop()
        self.assert_report(result, 'EIdSMTPReplyError', '\r\nno service\r\n.\r\n')
        self.assertEqual(server.received, [b'QUIT\r\n'])

    def test_no_server_listening_is_connection_refused(self):
        result = self.send()
        self.assert_report(result, 'EIdSocketError', 'Socket Error # 10061\r\nConnection refused.\r\n')


def run_suite(test_case):
    """Runs the tests of the case; a case of another script, derived from VeltroEndToEnd for
    its helpers, runs only the tests it defines."""
    if test_case is VeltroEndToEnd:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(VeltroEndToEnd)
    else:
        names = sorted(name for name in vars(test_case) if name.startswith('test'))
        suite = unittest.TestSuite(test_case(name) for name in names)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len(result.failures) + len(result.errors)
    print(f'{result.testsRun - failed - len(result.skipped)} passed, {failed} failed')
    return 0 if result.wasSuccessful() else 1


def main(test_case=None, with_certificates=False, real_root=False):
    """Every end-to-end script's entry: reads --veltro and --sink, moves into a private network
    namespace (one that needs root with real_root, see ensure_private_loopback), and runs the
    case's tests; with_certificates first makes the test CA and certificates of
    tools/make-test-certs in a temporary folder, named by CERTS."""
    global ARGS, CERTS
    parser = argparse.ArgumentParser()
    parser.add_argument('--veltro', required=True)
    parser.add_argument('--sink', required=True)
    outside = ensure_private_loopback(real_root)
    if outside is not None:
        return outside
    ARGS, _ = parser.parse_known_args()
    ARGS.veltro = os.path.abspath(ARGS.veltro)
    # The developer's own config file must not change what the suites send.
    os.environ['XDG_CONFIG_HOME'] = tempfile.mkdtemp(prefix='veltro-no-config-')
    if not os.path.isdir(os.path.join(ARGS.sink, 'node_modules')):
        print('FAILED: tools/smtp-sink has no node_modules; run scripts/install-deps')
        return 1
    test_case = test_case or VeltroEndToEnd
    if not with_certificates:
        return run_suite(test_case)
    with tempfile.TemporaryDirectory(prefix='veltro-certs-') as certs:
        CERTS = certs
        subprocess.run([os.path.join(TOOLS, 'make-test-certs'), certs], check=True)
        return run_suite(test_case)


if __name__ == '__main__':
    sys.exit(main())
