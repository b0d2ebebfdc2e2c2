#!/usr/bin/env python3
"""End-to-end: bodies and attachments read from sources without a size, against the real SMTP
server of tools/smtp-sink: a FIFO with a writer delivers its whole content, a device of zeros
ends the body at once, and an endless attachment streams in flat memory. And a server that
never answers: the run ends by its time-out and names the step that was waiting.
"""
import socket
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import veltro_e2e  # noqa: E402
from veltro_e2e import Sink  # noqa: E402


def resident_kib(pid):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


class FifoWriter:
    """A FIFO in a directory and a thread that writes the content into it in small pieces."""

    def __init__(self, directory, name, content):
        self.path = os.path.join(directory, name)
        os.mkfifo(self.path)
        self.thread = threading.Thread(target=self.write, args=(content,), daemon=True)
        self.thread.start()

    def write(self, content):
        with open(self.path, 'wb') as f:
            for start in range(0, len(content), 4096):
                f.write(content[start:start + 4096])
                f.flush()

    def join(self):
        self.thread.join(timeout=30)


class ReliabilityEndToEnd(veltro_e2e.VeltroEndToEnd):
    # Only the cases of this class, not those inherited.
    def run_veltro(self, body, attachment):
        return veltro_e2e.run_veltro('/SERVER[127.0.0.1]', '/TO[bob@example.org]',
                                     '/FROM[alice@example.org]', '/SUBJECT[piped]',
                                     f'/BODY[{body}]', f'/ATTA[{attachment}]')

    def test_fifo_body_and_fifo_attachment_arrive_whole(self):
        self.sink = Sink()
        body = b''.join(b'line %d of the piped body\r\n' % i for i in range(5000))
        attachment = os.urandom(300 * 1024 + 5)
        body_fifo = FifoWriter(self.work, 'body', body)
        atta_fifo = FifoWriter(self.work, 'report.bin', attachment)
        result = self.run_veltro(body_fifo.path, atta_fifo.path)
        body_fifo.join()
        atta_fifo.join()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(b'Send complete!\r\n'), result.stdout)
        message, _, _ = self.only_message()
        text, part = message.get_payload()
        self.assertEqual(text.get_payload(decode=True), body)
        self.assertEqual(part.get_filename(), 'report.bin')
        self.assertEqual(part.get_payload(decode=True), attachment)

    def test_body_of_zero_bytes_ends_at_once(self):
        self.sink = Sink()
        attachment = self.file('a.txt', b'attached')
        result = self.run_veltro('/dev/zero', attachment)
        self.assertEqual(result.returncode, 0, result.stderr)
        message, _, _ = self.only_message()
        self.assertFalse(message.is_multipart())
        self.assertEqual(message.get_payload(decode=True), b'attached')

    def test_endless_attachment_streams_in_flat_memory(self):
        self.sink = Sink('--discard')
        body = self.file('body.txt', b'text\r\n')
        process = subprocess.Popen(
            [veltro_e2e.ARGS.veltro, '/SERVER[127.0.0.1]', '/TO[bob@example.org]',
             '/FROM[alice@example.org]', f'/BODY[{body}]', '/ATTA[/dev/zero]'],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            time.sleep(1.5)
            first = resident_kib(process.pid)
            time.sleep(3)
            second = resident_kib(process.pid)
            ended = process.poll()
        finally:
            process.kill()
            process.wait()
        self.assertIsNone(ended, process.stderr.read())
        # Gigabytes stream through meanwhile; what the process holds must not grow with them.
        self.assertLess(second - first, 8 * 1024, (first, second))

    def test_silent_server_ends_the_run_by_its_timeout(self):
        listener = socket.create_server(('127.0.0.1', 25))  # accepts, never greets
        try:
            body = self.file('body.txt', b'text\r\n')
            started = time.monotonic()
            result = veltro_e2e.run_veltro('/SERVER[127.0.0.1]', '/TO[bob@example.org]',
                                           f'/BODY[{body}]', '/TIMEOUT[1]')
            elapsed = time.monotonic() - started
        finally:
            listener.close()
        self.assert_report(result, 'EIdReadTimeout',
                           '\r\nRead Timeout while waiting for the greeting.\r\n')
        self.assertLess(elapsed, 30)


def main():
    return veltro_e2e.main(ReliabilityEndToEnd)


if __name__ == '__main__':
    sys.exit(main())
