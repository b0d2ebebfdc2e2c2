#!/usr/bin/env python3
"""The installed veltro: `cmake --install` lays out the program, its manual page, the library
with its headers and the CMake package; the example in examples/ builds against that tree as
a package consumer and sends a message with two attachments to the real SMTP server; CPack's
Debian package installs with dpkg, runs, and removes without leaving a file behind.

dpkg works on a root directory of its own (dpkg --root), so the machine's package database is
never touched and parallel runs cannot collide; the package's dependencies are checked
against the machine's installed packages instead.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import veltro_e2e as base  # noqa: E402
from veltro_e2e import Sink  # noqa: E402

SKIP = 77
OPTIONS = None


def run(*command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f'{" ".join(command)} failed:\n{result.stdout}\n{result.stderr}')
    return result


class Installed(base.VeltroEndToEnd):
    @classmethod
    def setUpClass(cls):
        cls.tree = tempfile.mkdtemp(prefix='veltro-install-')
        cls.prefix = os.path.join(cls.tree, 'prefix')
        run('cmake', '--install', OPTIONS.build, '--prefix', cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)

    def installed(self, *path):
        return os.path.join(self.prefix, *path)

    def test_install_tree_holds_program_manual_library_headers_and_package(self):
        version = run(self.installed('bin', 'veltro'), '--version').stdout
        self.assertRegex(version, r'^veltro \d+\.\d+\.\d+\n$')
        for path in (('share', 'man', 'man1', 'veltro.1'), ('lib', 'libveltro_core.a'),
                     ('lib', 'libveltro_openssl.a'), ('include', 'veltro', 'smtp', 'IdSMTP.h'),
                     ('include', 'veltro', 'message', 'IdMessage.h'),
                     ('lib', 'cmake', 'veltro', 'veltroConfig.cmake'),
                     ('lib', 'cmake', 'veltro', 'veltroConfigVersion.cmake')):
            self.assertTrue(os.path.isfile(self.installed(*path)), path)
        self.assertFalse(os.path.exists(self.installed('include', 'veltro', 'app')))
        with open(self.installed('share', 'man', 'man1', 'veltro.1')) as f:
            manual = f.read()
        self.assertIn(version.split()[1], manual.splitlines()[0])

    def test_example_builds_against_the_installed_package_and_sends_two_attachments(self):
        example = os.path.join(self.tree, 'example')
        run('cmake', '-S', os.path.join(OPTIONS.source, 'examples'), '-B', example, '-G', 'Ninja',
            f'-DCMAKE_PREFIX_PATH={self.prefix}')
        run('cmake', '--build', example)
        first = self.file('first.txt', b'first file\n')
        second = self.file('second.bin', bytes(range(256)) * 100)
        self.sink = Sink()
        result = run(os.path.join(example, 'send_attachments'), '127.0.0.1', '25',
                     'alice@example.org', 'bob@example.org', first, second)
        self.assertEqual(result.stdout, 'sent\n')
        message, envelope, _ = self.only_message()
        self.assertEqual(envelope['rcptTo'], ['bob@example.org'])
        parts = message.get_payload()
        self.assertEqual([p.get_filename() for p in parts[1:]], ['first.txt', 'second.bin'])
        self.assertEqual(parts[1].get_payload(decode=True), b'first file\n')
        self.assertEqual(parts[2].get_payload(decode=True), bytes(range(256)) * 100)



class Package(Installed):
    def test_debian_package_installs_runs_and_removes_cleanly(self):
        packages = os.path.join(self.tree, 'packages')
        run('cpack', '-G', 'DEB', '-B', packages, '--config',
            os.path.join(OPTIONS.build, 'CPackConfig.cmake'))
        [deb] = [os.path.join(packages, n) for n in os.listdir(packages) if n.endswith('.deb')]
        depends = run('dpkg-deb', '-f', deb, 'Depends').stdout
        for dependency in filter(None, (d.strip() for d in depends.split(','))):
            name = dependency.split()[0]
            installed = run('dpkg-query', '-W', '-f=${Status}', name).stdout
            self.assertEqual(installed, 'install ok installed', dependency)

        root = os.path.join(self.tree, 'root')
        os.makedirs(os.path.join(root, 'var', 'lib', 'dpkg', 'updates'))
        open(os.path.join(root, 'var', 'lib', 'dpkg', 'status'), 'w').close()
        dpkg = ['dpkg', f'--root={root}', '--force-not-root', '--log=/dev/null']
        # The dependencies were checked against the machine above; this root has none.
        run(*dpkg, '--force-depends', '-i', deb)
        status = run(*dpkg, '-s', 'veltro').stdout
        self.assertIn('Status: install ok installed', status)
        version = run(os.path.join(root, 'usr', 'bin', 'veltro'), '--version').stdout
        self.assertRegex(version, r'^veltro \d+\.\d+\.\d+\n$')
        self.assertTrue(os.path.isfile(os.path.join(root, 'usr', 'share', 'man', 'man1',
                                                    'veltro.1')))
        run(*dpkg, '-r', 'veltro')
        left = [os.path.join(d, f) for d, _, files in os.walk(os.path.join(root, 'usr'))
                for f in files]
        self.assertEqual(left, [])
        self.assertNotIn('install ok installed',
                         subprocess.run([*dpkg, '-s', 'veltro'], capture_output=True,
                                        text=True).stdout)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--source', required=True)
    parser.add_argument('--package', action='store_true',
                        help='make the Debian package and install it (else: the install tree)')
    OPTIONS, _ = parser.parse_known_args()
    OPTIONS.build = os.path.abspath(OPTIONS.build)
    OPTIONS.source = os.path.abspath(OPTIONS.source)
    if OPTIONS.package and not (shutil.which('dpkg') and shutil.which('dpkg-shlibdeps')):
        print('SKIPPED: dpkg and dpkg-shlibdeps are needed to make and install the package')
        return SKIP
    return base.main(Package if OPTIONS.package else Installed)


if __name__ == '__main__':
    sys.exit(main())
