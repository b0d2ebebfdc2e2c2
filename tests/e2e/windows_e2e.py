#!/usr/bin/env python3
"""End-to-end tests of veltro.exe, the Windows program, run under Wine against the same real
SMTP server as the Linux suite (tools/smtp-sink), inside a private network namespace.

The Wine prefix of the run is made in a temporary folder and its wine server is started
inside the namespace (a server started outside would own the sockets, and connects to the
namespace's loopback would be refused), then stopped with wineserver -k. With
--linux-veltro, the default road is compared byte for byte with the Linux program's.
"""
import argparse
import base64
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from email.header import decode_header, make_header

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import veltro_e2e as base  # noqa: E402
from veltro_e2e import OddServer, Sink  # noqa: E402
from private_loopback import ensure_private_loopback  # noqa: E402

WINE = None
LINUX_VELTRO = None
CERTS = None


def run_exe(*arguments, timeout=120):
    return subprocess.run([WINE, base.ARGS.veltro, *arguments], input=b'\n', capture_output=True,
                          timeout=timeout)


def run_linux(*arguments, timeout=120):
    """The Linux program in a Western locale without UTF-8, the locale veltro.exe has under
    Wine here (its charset: ISO-8859-1)."""
    return subprocess.run([LINUX_VELTRO, *arguments], input=b'\n', capture_output=True,
                          timeout=timeout, env={**os.environ, 'LC_ALL': 'C'})


def normalised(lines):
    """The transcript without what differs from run to run or from host to host: the EHLO
    name, the date, the Message-ID and the MIME boundary."""
    text = b''.join(lines)
    text = re.sub(rb'^EHLO [^\r\n]*', b'EHLO <name>', text, flags=re.M)
    text = re.sub(rb'^Date: [^\r\n]*', b'Date: <date>', text, flags=re.M)
    text = re.sub(rb'^Message-ID: [^\r\n]*', b'Message-ID: <id>', text, flags=re.M | re.I)
    boundaries = set(re.findall(rb'boundary="([^"]+)"', text))
    for boundary in boundaries:
        text = text.replace(boundary, b'<boundary>')
    return text


def unknown_host_error(body):
    """The number a name that cannot be resolved here gives: the Linux program's when it is
    there (without a name server, the namespace's resolvers answer "try again", 11002), else
    any of the resolver's numbers."""
    if LINUX_VELTRO is None:
        return re.compile(r'\r\nSocket Error # 1100[1-4]\r\n')
    result = run_linux(f'/BODY[{body}]', '/SERVER[no-such-host.invalid]')
    return re.search(r'\r\nSocket Error # \d+\r\n', result.stderr.decode('latin-1')).group(0)


class WindowsEndToEnd(base.WorkFolderCase):

    def send(self, *extra, user='alice', password='wonderland', to='bob@example.org',
             subject='Monthly figures'):
        body = self.file('body.txt', b'Hello,\r\n.the figures are attached.\r\n')
        atta = self.file('report.pdf', b'%PDF-1.4 test')
        return run_exe('/SERVER[127.0.0.1]', f'/TO[{to}]',
                       '/FROM[Alice Example <alice@example.org>]', f'/SUBJECT[{subject}]',
                       f'/BODY[{body}]', f'/ATTA[{atta}]', f'/USER[{user}]',
                       f'/PASSWORD[{password}]', *extra)

    def assert_report(self, result, class_name, message_part):
        self.assertEqual(result.returncode, 1, result.stderr)
        stderr = result.stderr.decode('latin-1')
        self.assertRegex(stderr,
                         rf'^Exception {class_name} in module veltro.exe at [0-9A-F]{{8}}\.\r\n')
        if isinstance(message_part, re.Pattern):
            self.assertRegex(stderr, message_part)
        else:
            self.assertIn(message_part, stderr)
        self.assertTrue(stderr.endswith('\r\n\r\n'), stderr)
        self.assertNotIn('Send complete!', result.stdout.decode('latin-1'))

    def only_message(self):
        messages = self.sink.messages()
        self.assertEqual(len(messages), 1)
        raw, envelope = messages[0]
        return base.parse(raw), envelope

    def test_default_road_is_the_linux_programs_byte_for_byte(self):
        if LINUX_VELTRO is None:
            self.skipTest('no --linux-veltro to compare with')
        body = self.file('body.txt', b'Hello,\r\n.dot line\r\ncaf\xe9\r\n')
        atta = self.file('report.pdf', bytes(range(256)) * 5)
        arguments = ('/SERVER[127.0.0.1]', '/TO[bob@example.org]', '/FROM[Alice <alice@x.org>]',
                     '/SUBJECT[Monthly figures]', f'/BODY[{body}]', f'/ATTA[{atta}]',
                     '/USER[alice]', '/PASSWORD[wonderland]')
        # The server reads each line's first word in capitals: the Base64 lines of AUTH
        # LOGIN too.
        user, password = (base64.b64encode(text).upper() for text in (b'alice', b'wonderland'))
        replies = {b'EHLO': b'250-odd\r\n250-PIPELINING\r\n250 AUTH LOGIN\r\n',
                   b'AUTH': b'334 VXNlcm5hbWU6\r\n', user: b'334 UGFzc3dvcmQ6\r\n',
                   password: b'235 welcome\r\n', b'DATA': b'354 go\r\n',
                   b'QUIT': b'221 bye\r\n'}
        transcripts = []
        outputs = []
        for run in (run_linux, run_exe):
            server = OddServer(b'220 odd\r\n', dict(replies))
            try:
                result = run(*arguments)
            finally:
                server.stop()
            self.assertEqual(result.returncode, 0, result.stderr)
            transcripts.append(normalised(server.received))
            outputs.append(result.stdout)
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(transcripts[0], transcripts[1])

    def test_delivered_with_auth_to_several_recipients_with_an_accented_subject(self):
        # Wine hands the program its UTF-8 arguments in the ANSI code page (1252), as Windows
        # does with what is typed: the subject goes out as ISO-8859-1, the locale's charset.
        self.sink = Sink('--user', 'alice', '--password', 'wonderland', '--require-auth')
        subject = 'Zahlen f\u00fcr M\u00e4rz'
        result = self.send(to='bob@example.org, carol@example.org', subject=subject)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(b'Send complete!\r\n'), result.stdout)
        self.assertNotIn(b'\r\r\n', result.stdout)
        self.assertNotIn(b'wonderland', result.stdout + result.stderr)
        message, envelope = self.only_message()
        self.assertEqual(envelope['user'], 'alice')
        self.assertEqual(envelope['rcptTo'], ['bob@example.org', 'carol@example.org'])
        self.assertIn('=?ISO-8859-1?', message['Subject'])
        self.assertEqual(str(make_header(decode_header(message['Subject']))), subject)
        text, attachment = message.get_payload()
        self.assertEqual(text.get_payload(decode=True), b'Hello,\r\n.the figures are attached.\r\n')
        self.assertEqual(attachment.get_filename(), 'report.pdf')
        self.assertEqual(attachment.get_payload(decode=True), b'%PDF-1.4 test')

    def test_account_of_the_config_file_in_appdata(self):
        # Wine sets %APPDATA% to the prefix's own folder of the user, whatever the environment
        # says: the file goes there and is removed again, so no other test sees it.
        user = pwd.getpwuid(os.getuid()).pw_name
        folder = os.path.join(os.environ['VELTRO_WINEPREFIX'], 'drive_c', 'users', user,
                              'AppData', 'Roaming', 'veltro')
        os.makedirs(folder)
        self.addCleanup(shutil.rmtree, folder)
        with open(os.path.join(folder, 'config.toml'), 'w', encoding='ascii') as config:
            config.write('default = "local"\n[local]\nserver = "127.0.0.1"\nuser = "alice"\n'
                         'password = "wonderland"\nfrom = "alice@example.org"\n')
        self.sink = Sink('--user', 'alice', '--password', 'wonderland', '--require-auth')
        body = self.file('body.txt', b'From the account.\r\n')
        atta = self.file('report.pdf', b'%PDF-1.4 test')
        result = run_exe('/TO[bob@example.org]', '/SUBJECT[Account]', f'/BODY[{body}]',
                         f'/ATTA[{atta}]')
        self.assertEqual(result.returncode, 0, result.stderr)
        message, envelope = self.only_message()
        self.assertEqual(envelope['user'], 'alice')
        self.assertEqual(envelope['mailFrom'], 'alice@example.org')
        self.assertEqual(message['Subject'], 'Account')

    def test_wrong_password_is_a_reply_error(self):
        self.sink = Sink('--user', 'alice', '--password', 'wonderland', '--require-auth')
        result = self.send(password='guess')
        self.assert_report(result, 'EIdSMTPReplyError', 'Authentication credentials invalid')
        self.assertNotIn(b'guess', result.stdout + result.stderr)
        self.assertEqual(self.sink.messages(), [])

    def test_refusals(self):
        body = self.file('body.txt', b'text\r\n')
        missing = os.path.join(self.work, 'no-such-body.txt')
        windows_missing = 'Z:' + missing.replace('/', '\\')
        cases = [
            ('missing body file', (f'/BODY[{missing}]', '/SERVER[127.0.0.1]'), 'EFOpenError',
             f'\r\nCannot open file "{windows_missing}". File not found.\r\n'),
            ('unknown host', ('/SERVER[no-such-host.invalid]',), 'EIdSocketError',
             unknown_host_error(body)),
            ('refused connection', ('/SERVER[127.0.0.1]',), 'EIdSocketError',
             '\r\nSocket Error # 10061\r\nConnection refused.\r\n'),
            ('bad option value', ('/SERVER[127.0.0.1]', '/TIMEOUT[soon]'), 'EInvalidOption',
             '/TIMEOUT'),
        ]
        for name, arguments, class_name, message in cases:
            with self.subTest(name):
                result = run_exe('/TO[bob@example.org]', f'/BODY[{body}]', *arguments)
                self.assert_report(result, class_name, message)


class WindowsTlsEndToEnd(base.WorkFolderCase):
    """STARTTLS over Schannel, the certificate verified by veltro.exe against /CAFILE. The
    test server offers TLS 1.2, which Wine's Schannel speaks."""

    def start(self, name):
        self.sink = Sink('--port', '587', '--user', 'alice', '--password', 'wonderland',
                         '--require-auth', '--tls-key', os.path.join(CERTS, name + '.key'),
                         '--tls-cert', os.path.join(CERTS, name + '.pem'))

    def send(self, *extra):
        body = self.file('body.txt', b'Hello over TLS\r\n')
        atta = self.file('a.bin', b'\x00secret\xff')
        return run_exe('/SERVER[localhost]', '/PORT[587]', '/TO[bob@example.org]',
                       '/FROM[alice@example.org]', f'/BODY[{body}]', f'/ATTA[{atta}]',
                       '/USER[alice]', '/PASSWORD[wonderland]', *extra)

    def test_starttls_with_the_cafile_delivers(self):
        self.start('localhost')
        result = self.send(f'/CAFILE[{os.path.join(CERTS, "ca.pem")}]')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(b'Send complete!\r\n'), result.stdout)
        [(raw, envelope)] = self.sink.messages()
        self.assertTrue(envelope['secure'])
        self.assertEqual(envelope['user'], 'alice')
        self.assertEqual(base.parse(raw).get_payload()[1].get_payload(decode=True),
                         b'\x00secret\xff')

    def test_certificates_the_program_cannot_trust_are_refused_before_credentials(self):
        cases = [
            ('certificate for another name', 'other',
             (f'/CAFILE[{os.path.join(CERTS, "ca.pem")}]',), 'hostname mismatch'),
            ('authority not among the system roots', 'localhost', (),
             'unable to get local issuer certificate'),
        ]
        for name, certificate, extra, reason in cases:
            with self.subTest(name):
                self.start(certificate)
                result = self.send(*extra)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(
                    re.sub(r' at [0-9A-F]{8}\.', ' at <address>.', result.stderr.decode()),
                    'Exception EIdTLSClientTLSHandShakeFailed in module veltro.exe at '
                    '<address>.\r\nSSL is not available on this server.\r\ncertificate '
                    f'verification failed: {reason} (checked against "localhost").\r\n\r\n')
                self.assertEqual(self.sink.messages(), [])
                self.sink.stop()
                self.sink = None


def main():
    global WINE, LINUX_VELTRO, CERTS
    parser = argparse.ArgumentParser()
    parser.add_argument('--veltro', required=True)
    parser.add_argument('--sink', required=True)
    parser.add_argument('--wine-run', required=True)
    parser.add_argument('--linux-veltro')
    outside = ensure_private_loopback()
    if outside is not None:
        return outside
    base.ARGS, _ = parser.parse_known_args()
    base.ARGS.veltro = os.path.abspath(base.ARGS.veltro)
    WINE = os.path.abspath(base.ARGS.wine_run)
    if base.ARGS.linux_veltro and os.path.exists(base.ARGS.linux_veltro):
        LINUX_VELTRO = os.path.abspath(base.ARGS.linux_veltro)
    if not os.path.isdir(os.path.join(base.ARGS.sink, 'node_modules')):
        print('FAILED: tools/smtp-sink has no node_modules; run scripts/install-deps')
        return 1
    prefix = tempfile.mkdtemp(prefix='veltro-wine-e2e-')
    os.environ['VELTRO_WINEPREFIX'] = os.path.join(prefix, 'wine')
    CERTS = os.path.join(prefix, 'certs')
    try:
        subprocess.run([os.path.join(base.TOOLS, 'make-test-certs'), CERTS], check=True)
        subprocess.run([WINE, '--start-server'], check=True)
        suite = unittest.TestSuite()
        for case in (WindowsEndToEnd, WindowsTlsEndToEnd):
            names = sorted(name for name in vars(case) if name.startswith('test'))
            suite.addTests(case(name) for name in names)
        result = unittest.TextTestRunner(verbosity=2).run(suite)
        return 0 if result.wasSuccessful() else 1
    finally:
        subprocess.run([WINE, '--stop-server'])
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
