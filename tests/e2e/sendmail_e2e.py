#!/usr/bin/env python3
"""End-to-end tests of veltro as the system's sendmail: a link named sendmail and
"veltro --sendmail", with the server of the config file's default account, used the way git
send-email and mutt use sendmail; and the exit codes of sysexits.h for what fails. Every
message is read back with Python's email package. (cron, which mails to a user name without a
domain, is tested against postfix, which decides what such a name means.)
"""
import email
import email.policy
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import veltro_e2e as base  # noqa: E402
from veltro_e2e import OddServer, Sink  # noqa: E402

CONFIG = '''default = "local"
[local]
server = "127.0.0.1"
from = "robot@example.org"
'''


class SendmailEndToEnd(base.VeltroEndToEnd):

    def setUp(self):
        super().setUp()
        self.config_home = os.path.join(self.work, 'config')
        os.makedirs(os.path.join(self.config_home, 'veltro'))
        with open(os.path.join(self.config_home, 'veltro', 'config.toml'), 'w') as f:
            f.write(CONFIG)
        os.chmod(os.path.join(self.config_home, 'veltro', 'config.toml'), 0o600)
        self.bin = os.path.join(self.work, 'bin')
        os.makedirs(self.bin)
        os.symlink(base.ARGS.veltro, os.path.join(self.bin, 'sendmail'))
        self.environment = {'PATH': self.bin + ':' + os.environ.get('PATH', '/usr/bin:/bin'),
                            'HOME': self.work, 'XDG_CONFIG_HOME': self.config_home,
                            'LANG': 'C.UTF-8'}

    def sendmail(self, *arguments, message=b'Subject: hi\n\nHello\n', command=None):
        command = command or [os.path.join(self.bin, 'sendmail')]
        return subprocess.run([*command, *arguments], input=message, capture_output=True,
                              timeout=120, env=self.environment)

    def delivered(self, result):
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b'')
        messages = self.sink.messages()
        self.assertEqual(len(messages), 1)
        raw, envelope = messages[0]
        return email.message_from_bytes(raw, policy=email.policy.default), envelope, raw

    def test_without_i_a_lone_dot_ends_the_message_and_from_is_added(self):
        self.sink = Sink()
        message, envelope, _ = self.delivered(self.sendmail(
            '-f', 'ann@example.org', '-F', 'Ann Example', 'bob@example.org',
            message=b'Subject: dots\n\nkept\n.\nnot sent\n', command=[base.ARGS.veltro,
                                                                     '--sendmail']))
        self.assertEqual(envelope['mailFrom'], 'ann@example.org')
        self.assertEqual(message['From'], 'Ann Example <ann@example.org>')
        self.assertEqual(message.get_content(), 'kept\r\n')

    def test_git_send_email_sends_a_patch(self):
        self.sink = Sink()
        repository = os.path.join(self.work, 'repo')
        git = ['git', '-C', repository, '-c', 'user.name=Ann', '-c', 'user.email=ann@example.org']
        subprocess.run(['git', 'init', '-q', repository], check=True, env=self.environment)
        self.file('repo/notes.txt', b'first line\n')
        subprocess.run([*git, 'add', 'notes.txt'], check=True, env=self.environment)
        subprocess.run([*git, 'commit', '-q', '-m', 'Add the notes'], check=True,
                       env=self.environment)
        patch = subprocess.run([*git, 'format-patch', '-1', '-o', self.work], check=True,
                               capture_output=True, text=True, env=self.environment).stdout.strip()
        result = subprocess.run(
            [*git, 'send-email', '--sendmail-cmd=sendmail', '--to=bob@example.org',
             '--from=Ann <ann@example.org>', '--confirm=never', '--suppress-cc=all', '--quiet',
             patch], capture_output=True, timeout=120, env=self.environment)
        self.assertEqual(result.returncode, 0, result.stderr)
        (raw, envelope), = self.sink.messages()
        message = email.message_from_bytes(raw, policy=email.policy.default)
        self.assertEqual(envelope['rcptTo'], ['bob@example.org'])
        self.assertEqual(message['Subject'], '[PATCH] Add the notes')
        self.assertIn('+first line', message.get_content())

    def test_mutt_sends_a_message_with_an_attachment_in_batch_mode(self):
        self.sink = Sink()
        muttrc = self.file('muttrc', b'set sendmail="sendmail"\nset from="ann@example.org"\n'
                                     b'set use_from=yes\nset copy=no\n')
        attachment = self.file('figures.csv', b'month,total\njan,12\n')
        result = subprocess.run(['mutt', '-n', '-F', muttrc, '-s', 'Figures', '-a', attachment,
                                 '--', 'bob@example.org'], input=b'See the figures.\n',
                                capture_output=True, timeout=120, env=self.environment)
        self.assertEqual(result.returncode, 0, result.stderr)
        (raw, envelope), = self.sink.messages()
        message = email.message_from_bytes(raw, policy=email.policy.default)
        self.assertEqual(envelope['rcptTo'], ['bob@example.org'])
        self.assertEqual(message['Subject'], 'Figures')
        parts = list(message.iter_attachments())
        self.assertEqual(parts[0].get_filename(), 'figures.csv')
        self.assertEqual(parts[0].get_payload(decode=True), b'month,total\r\njan,12\r\n')

    def test_exit_codes_follow_sysexits(self):
        cases = [
            ((['--bogus', 'bob@example.org'], None), 64, 'unknown flag --bogus'),
            (([], None), 64, 'no recipient'),
            ((['-A', 'nowhere', 'bob@example.org'], None), 78, 'holds no account [nowhere]'),
            ((['bob@example.org'], 'refuse'), 69, 'Relaying denied'),
            ((['bob@example.org'], 'temporary'), 75, 'try again later'),
            ((['bob@example.org'], None), 75, 'Connection refused'),
        ]
        for (arguments, server), code, text in cases:
            with self.subTest(text=text):
                if server == 'refuse':
                    self.sink = Sink('--refuse-rcpt', 'bob@example.org')
                odd = OddServer(b'220 mx\r\n', {b'RCPT': b'451 4.3.0 try again later\r\n'}) \
                    if server == 'temporary' else None
                try:
                    result = self.sendmail(*arguments)
                finally:
                    if odd:
                        odd.stop()
                    if self.sink:
                        self.sink.stop()
                        self.sink = None
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(result.stdout, b'')
                stderr = result.stderr.decode()
                self.assertTrue(stderr.startswith('sendmail: '), stderr)
                self.assertIn(text, stderr)
                self.assertEqual(stderr.count('\n'), 1, stderr)


def main():
    return base.main(SendmailEndToEnd)


if __name__ == '__main__':
    sys.exit(main())
