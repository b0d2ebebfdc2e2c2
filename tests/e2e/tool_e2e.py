#!/usr/bin/env python3
"""End-to-end tests of veltro's tooling options against the real SMTP server of the suite:
the protocol trace (/TRACE), the progress line of a long send on a terminal and its absence
in a pipe, the message saved instead of sent (/SAVE). The server and the helpers are those of veltro_e2e.py.
"""
import base64
import os
import re
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import veltro_e2e as base  # noqa: E402
from veltro_e2e import Sink  # noqa: E402

TRACE_LINE = re.compile(rb'^ *\d+\.\d{3} [<>*] ')


class ToolEndToEnd(base.VeltroEndToEnd):
    def trace_lines(self, text):
        lines = text.split(b'\n')
        self.assertEqual(lines.pop(), b'')
        for line in lines:
            self.assertRegex(line, TRACE_LINE)
        return [line.split(b' ', 1)[1].lstrip() for line in (l.lstrip() for l in lines)]

    def test_trace_of_a_whole_session_shows_both_directions_and_no_secret(self):
        self.sink = Sink('--user', 'alice', '--password', 'wonderland', '--require-auth')
        trace = os.path.join(self.work, 'trace.txt')
        attachment = b'attachment bytes that must not be copied' * 10
        result = self.send(attachment=attachment, extra=(f'/TRACE[{trace}]',))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(b'   \r\nSend complete!\r\n'), result.stdout)
        self.assertEqual(result.stderr, b'')
        with open(trace, 'rb') as f:
            lines = self.trace_lines(f.read())

        self.assertEqual(lines[0], b'* connected to 127.0.0.1:25')
        self.assertRegex(lines[1], rb'^< 220 ')
        self.assertRegex(lines[2], rb'^> EHLO ')
        login = lines.index(b'> AUTH LOGIN')
        self.assertEqual([l[:5] for l in lines[login + 1:login + 6]],
                         [b'< 334', b'> ***', b'< 334', b'> ***', b'< 235'])
        for expected in (b'> MAIL FROM:<alice@example.org>', b'> RCPT TO:<bob@example.org>',
                         b'> DATA', b'> Subject: Monthly figures', b'> .', b'> QUIT'):
            self.assertIn(expected, lines)
        self.assertTrue(any(l.startswith(b'< 354') for l in lines))
        self.assertTrue(any(re.match(rb'^> \(message body: \d+ lines, \d+ bytes\)$', l)
                            for l in lines))
        self.assertRegex(lines[-2], rb'^< 221')
        self.assertEqual(lines[-1], b'* disconnected')
        everything = b'\n'.join(lines)
        for secret in (b'wonderland', base64.b64encode(b'wonderland'), base64.b64encode(b'alice'),
                       base64.b64encode(b'\0alice\0wonderland')):
            self.assertNotIn(secret, everything)
        self.assertNotIn(base64.b64encode(attachment)[:40], everything)
        self.assertNotIn(b'figures are attached', everything)

    def test_trace_to_standard_error(self):
        self.sink = Sink()
        result = self.send(extra=('/trace[-]',))
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = self.trace_lines(result.stderr)
        self.assertIn(b'> QUIT', lines)
        self.assertEqual(lines[-1], b'* disconnected')

    def test_trace_file_that_cannot_be_created_fails_before_connecting(self):
        # No server runs: a connect would fail differently.
        result = self.send(extra=(f'/TRACE[{self.work}/missing/trace.txt]',))
        self.assert_report(result, 'EInvalidOption', 'Cannot create trace file')

    def send_large(self, stderr):
        """Sends a message of about 8 MB; returns the process, which reads Enter at the end."""
        body = self.file('body.txt', b'Large attachment.\r\n')
        atta = self.file('big.bin', os.urandom(6 * 1024 * 1024))
        return subprocess.Popen(
            [base.ARGS.veltro, '/SERVER[127.0.0.1]', '/TO[bob@example.org]',
             '/FROM[alice@example.org]', '/SUBJECT[big]', f'/BODY[{body}]', f'/ATTA[{atta}]'],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr)

    def test_progress_line_is_drawn_on_a_terminal_and_cleared_before_completion(self):
        self.sink = Sink()
        master, slave = os.openpty()
        drawn = bytearray()

        def read_terminal():
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the last writer closed the terminal
                    return
                if not chunk:
                    return
                drawn.extend(chunk)

        reader = threading.Thread(target=read_terminal)
        reader.start()
        try:
            process = self.send_large(slave)
            os.close(slave)
            stdout, _ = process.communicate(b'\n', timeout=300)
            reader.join(timeout=30)
        finally:
            os.close(master)
        self.assertEqual(process.returncode, 0, bytes(drawn))
        self.assertTrue(stdout.endswith(b'Send complete!\r\n'), stdout)
        self.assertRegex(bytes(drawn), rb'^\r\x1b\[K0\.0 MB of 8\.\d MB')
        self.assertTrue(drawn.endswith(b'\r\x1b[K'), bytes(drawn))
        self.assertNotIn(b'\n', drawn)
        self.assertEqual(len(self.sink.messages()), 1)

    def test_no_progress_line_in_a_pipe(self):
        self.sink = Sink()
        process = self.send_large(subprocess.PIPE)
        stdout, stderr = process.communicate(b'\n', timeout=300)
        self.assertEqual(process.returncode, 0, stderr)
        self.assertEqual(stderr, b'')
        self.assertTrue(stdout.endswith(b'Send complete!\r\n'), stdout)

    def test_saved_message_is_what_the_server_receives(self):
        body = b'Hello,\r\n.a line with a dot\r\n.\r\nend\r\n'
        attachment = os.urandom(5000)
        saved = os.path.join(self.work, 'saved.eml')
        result = self.send(body=body, attachment=attachment, extra=(f'/SAVE[{saved}]',))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(b'   \r\nSend complete!\r\n'), result.stdout)
        with open(saved, 'rb') as f:
            saved_text = f.read()
        self.sink = Sink()
        self.assertEqual(self.send(body=body, attachment=attachment).returncode, 0)
        _, _, received = self.only_message()
        self.assertEqual(normalised(saved_text), normalised(received))
        self.assertIn(b'\r\n.a line with a dot\r\n.\r\nend\r\n', saved_text)
        self.assertNotIn(b'\n..', saved_text)

    def test_save_to_standard_output_keeps_it_for_the_message_alone(self):
        result = self.send(extra=('/SAVE[-]',))
        self.assertEqual(result.returncode, 0, result.stderr)
        message = base.parse(result.stdout)
        self.assertEqual(message['Subject'], 'Monthly figures')
        self.assertEqual(message.get_payload()[1].get_payload(decode=True), b'%PDF-1.4 test')
        self.assertTrue(result.stderr.endswith(b'   \r\nSend complete!\r\n'), result.stderr)

    def test_save_is_all_or_nothing(self):
        # /proc/self/mem fails to read part-way through the message: no file may be left, and
        # an earlier one stays as it was.
        saved = os.path.join(self.work, 'out.eml')
        for before in (None, b'an earlier message\r\n'):
            with self.subTest(before=before):
                if before is not None:
                    self.file('out.eml', before)
                body = self.file('body.txt', b'Hello\r\n')
                result = base.run_veltro('/SERVER[127.0.0.1]', '/TO[bob@example.org]',
                                         f'/BODY[{body}]', '/ATTA[/proc/self/mem]',
                                         f'/SAVE[{saved}]')
                self.assert_report(result, 'EReadError', 'Cannot read file "/proc/self/mem"')
                files = sorted(os.listdir(self.work))
                if before is None:
                    self.assertEqual(files, ['body.txt'])
                else:
                    self.assertEqual(files, ['body.txt', 'out.eml'])
                    with open(saved, 'rb') as f:
                        self.assertEqual(f.read(), before)


def normalised(text):
    """The message text with what differs from run to run (boundary, date, message id)
    replaced by fixed marks."""
    boundary = re.search(rb'boundary="([^"]+)"', text).group(1)
    text = text.replace(boundary, b'BOUNDARY')
    text = re.sub(rb'\r\nDate: [^\r]*', b'\r\nDate: DATE', text)
    return re.sub(rb'\r\nMessage-ID: [^\r]*', b'\r\nMessage-ID: ID', text, flags=re.I)


def main():
    return base.main(ToolEndToEnd)


if __name__ == '__main__':
    sys.exit(main())
