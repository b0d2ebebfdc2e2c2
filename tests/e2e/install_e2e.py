#!/usr/bin/env python3
"""The installed veltro: `cmake --install` lays out the program, its manual page, the library
with its headers, the CMake package and the pkg-config files; the example in examples/ builds
against that tree as a package consumer, with CMake (without OpenSSL) and with pkg-config, and
sends a message with two attachments to the real SMTP server; every installed header compiles
alone with what the package passes on. CPack makes the Debian packages veltro and
libveltro-dev: lintian finds no error in them, and they install with dpkg, run, and remove
without leaving a file behind.

dpkg works on a root directory of its own (dpkg --root), so the machine's package database is
never touched and parallel runs cannot collide; the packages' dependencies are checked
against the machine's installed packages instead.
"""
import argparse
import gzip
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import veltro_e2e as base  # noqa: E402
from veltro_e2e import Sink  # noqa: E402

SKIP = 77
OPTIONS = None
# The libraries' folder under the prefix.
LIBDIR = 'lib'
# The lintian warnings the README explains (tag names); any other warning or error fails.
LINTIAN_EXPLAINED = set()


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

    def consumer_flags(self):
        """What a consumer of this build adds itself: the sanitizers of a sanitizer build,
        which the package does not pass on."""
        return shlex.split(OPTIONS.consumer_flags)

    def cmake_consumer(self, source, name, *options):
        """Configures and builds a project that finds the installed package; returns its
        build folder."""
        build = os.path.join(self.tree, name)
        flags = ' '.join(self.consumer_flags())
        run('cmake', '-S', source, '-B', build, '-G', 'Ninja', f'-DCMAKE_PREFIX_PATH={self.prefix}',
            f'-DCMAKE_CXX_FLAGS={flags}', f'-DCMAKE_EXE_LINKER_FLAGS={flags}', *options)
        run('cmake', '--build', build)
        return build

    def pkg_config(self, *arguments):
        environment = dict(os.environ, PKG_CONFIG_PATH=self.installed(LIBDIR, 'pkgconfig'))
        return run('pkg-config', *arguments, env=environment).stdout.split()

    def send_two_attachments(self, program):
        first = self.file('first.txt', b'first file\n')
        second = self.file('second.bin', bytes(range(256)) * 100)
        self.sink = Sink()
        result = run(program, '127.0.0.1', '25', 'alice@example.org', 'bob@example.org', first,
                     second)
        self.assertEqual(result.stdout, 'sent\n')
        message, envelope, _ = self.only_message()
        self.assertEqual(envelope['rcptTo'], ['bob@example.org'])
        parts = message.get_payload()
        self.assertEqual([p.get_filename() for p in parts[1:]], ['first.txt', 'second.bin'])
        self.assertEqual(parts[1].get_payload(decode=True), b'first file\n')
        self.assertEqual(parts[2].get_payload(decode=True), bytes(range(256)) * 100)

    def test_install_tree_holds_program_manual_library_headers_and_package(self):
        version = run(self.installed('bin', 'veltro'), '--version').stdout
        self.assertRegex(version, r'^veltro \d+\.\d+\.\d+\n$')
        self.assertEqual(os.path.realpath(self.installed('libexec', 'veltro', 'sendmail')),
                         os.path.realpath(self.installed('bin', 'veltro')))
        for path in (('share', 'man', 'man1', 'veltro.1.gz'), (LIBDIR, 'libveltro_core.a'),
                     (LIBDIR, 'libveltro_openssl.a'), ('include', 'veltro', 'smtp', 'IdSMTP.h'),
                     ('include', 'veltro', 'message', 'IdMessage.h'),
                     (LIBDIR, 'cmake', 'veltro', 'veltroConfig.cmake'),
                     (LIBDIR, 'cmake', 'veltro', 'veltroConfigVersion.cmake'),
                     (LIBDIR, 'pkgconfig', 'veltro.pc'), (LIBDIR, 'pkgconfig', 'veltro-openssl.pc'),
                     ('share', 'doc', 'veltro', 'copyright'),
                     ('share', 'doc', 'libveltro-dev', 'copyright')):
            self.assertTrue(os.path.isfile(self.installed(*path)), path)
        self.assertFalse(os.path.exists(self.installed('include', 'veltro', 'app')))
        with gzip.open(self.installed('share', 'man', 'man1', 'veltro.1.gz'), 'rt') as f:
            manual = f.read()
        self.assertIn(version.split()[1], manual.splitlines()[0])

    def test_package_passes_on_nothing_of_the_build(self):
        exported = []
        for folder in ((LIBDIR, 'cmake', 'veltro'), (LIBDIR, 'pkgconfig')):
            for name in os.listdir(self.installed(*folder)):
                with open(self.installed(*folder, name)) as f:
                    exported.append(f.read())
        for flag in ('-fsanitize', '-Werror', '-Wconversion', '-ffunction-sections'):
            self.assertNotIn(flag, '\n'.join(exported))
        self.assertEqual(self.pkg_config('--modversion', 'veltro'),
                         self.pkg_config('--modversion', 'veltro-openssl'))
        self.assertEqual(self.pkg_config('--libs-only-l', 'veltro-openssl')[:2],
                         ['-lveltro_openssl', '-lveltro_core'])

    def test_example_builds_against_the_installed_package_and_sends_two_attachments(self):
        # Without OpenSSL's development files: the core needs none.
        example = self.cmake_consumer(os.path.join(OPTIONS.source, 'examples'), 'example',
                                      '-DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON')
        self.send_two_attachments(os.path.join(example, 'send_attachments'))

    def test_example_builds_with_pkg_config_and_sends_two_attachments(self):
        program = os.path.join(self.tree, 'send_attachments_pkg_config')
        run(os.environ.get('CXX', 'c++'), '-std=c++20', *self.consumer_flags(),
            os.path.join(OPTIONS.source, 'examples', 'send_attachments.cpp'), '-o', program,
            *self.pkg_config('--cflags', '--libs', 'veltro'))
        self.send_two_attachments(program)

    def test_every_installed_header_compiles_alone_with_the_exported_flags(self):
        consumer = os.path.join(OPTIONS.source, 'tests', 'consumer')
        # The core's headers without OpenSSL: neither its CMake package nor its headers.
        core = self.cmake_consumer(consumer, 'core-headers',
                                   '-DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON')
        dependencies = run('ninja', '-C', core, '-t', 'deps').stdout
        self.assertIn('smtp/IdSMTP.h', dependencies)
        self.assertNotIn('include/openssl/', dependencies)
        tls = self.cmake_consumer(consumer, 'openssl-headers', '-DVELTRO_COMPONENT=openssl')
        self.assertIn('openssl/TlsIOHandler.h', run('ninja', '-C', tls, '-t', 'deps').stdout)


class Package(Installed):
    def test_debian_packages_are_clean_install_run_and_remove_cleanly(self):
        packages = os.path.join(self.tree, 'packages')
        run('cpack', '-G', 'DEB', '-B', packages, '--config',
            os.path.join(OPTIONS.build, 'CPackConfig.cmake'))
        debs = {run('dpkg-deb', '-f', os.path.join(packages, n), 'Package').stdout.strip():
                os.path.join(packages, n) for n in os.listdir(packages) if n.endswith('.deb')}
        self.assertEqual(sorted(debs), ['libveltro-dev', 'veltro'])
        for deb in debs.values():
            depends = run('dpkg-deb', '-f', deb, 'Depends').stdout
            for dependency in filter(None, (d.strip() for d in depends.split(','))):
                name = dependency.split()[0]
                installed = run('dpkg-query', '-W', '-f=${Status}', name).stdout
                self.assertEqual(installed, 'install ok installed', dependency)
        self.assertNotIn('libssl-dev', run('dpkg-deb', '-f', debs['libveltro-dev'],
                                           'Depends').stdout)
        self.assert_lintian_clean(debs.values())

        root = os.path.join(self.tree, 'root')
        os.makedirs(os.path.join(root, 'var', 'lib', 'dpkg', 'updates'))
        open(os.path.join(root, 'var', 'lib', 'dpkg', 'status'), 'w').close()
        dpkg = ['dpkg', f'--root={root}', '--force-not-root', '--log=/dev/null']
        # The dependencies were checked against the machine above; this root has none.
        run(*dpkg, '--force-depends', '-i', *debs.values())
        for name in debs:
            status = run(*dpkg, '-s', name).stdout
            self.assertIn('Status: install ok installed', status)
        version = run(os.path.join(root, 'usr', 'bin', 'veltro'), '--version').stdout
        self.assertRegex(version, r'^veltro \d+\.\d+\.\d+\n$')
        files = run(*dpkg, '-L', 'veltro').stdout.split('\n')
        self.assertIn('/usr/share/man/man1/veltro.1.gz', files)
        self.assertIn('/usr/libexec/veltro/sendmail', files)
        self.assertFalse([f for f in files if '/include/' in f or f.endswith('.a')])
        dev_files = run(*dpkg, '-L', 'libveltro-dev').stdout.split('\n')
        for path in ('/usr/include/veltro/smtp/IdSMTP.h', f'/usr/{LIBDIR}/libveltro_core.a',
                     f'/usr/{LIBDIR}/cmake/veltro/veltroConfig.cmake',
                     f'/usr/{LIBDIR}/pkgconfig/veltro.pc'):
            self.assertIn(path, dev_files)
        with open(os.path.join(root, 'usr', LIBDIR, 'pkgconfig', 'veltro.pc')) as f:
            self.assertIn('prefix=/usr\n', f.read())
        run(*dpkg, '-r', 'veltro', 'libveltro-dev')
        left = [os.path.join(d, f) for d, _, files in os.walk(os.path.join(root, 'usr'))
                for f in files]
        self.assertEqual(left, [])
        for name in debs:
            self.assertNotIn('install ok installed',
                             subprocess.run([*dpkg, '-s', name], capture_output=True,
                                            text=True).stdout)

    def assert_lintian_clean(self, debs):
        """No error from lintian; a warning only where the README explains it."""
        result = subprocess.run(['lintian', '--no-tag-display-limit', *debs],
                                capture_output=True, text=True)
        findings = [line for line in result.stdout.splitlines()
                    if line.startswith(('E:', 'W:'))]
        # A line is "W: package: tag [details]".
        unexplained = [line for line in findings if line.split()[2] not in LINTIAN_EXPLAINED]
        self.assertEqual(unexplained, [], result.stdout + result.stderr)


def main():
    global OPTIONS, LIBDIR
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--source', required=True)
    parser.add_argument('--libdir', default='lib',
                        help='the libraries\' folder under the prefix (CMAKE_INSTALL_LIBDIR)')
    parser.add_argument('--consumer-flags', default='',
                        help='compiler and linker flags a consumer of this build adds itself')
    parser.add_argument('--package', action='store_true',
                        help='make the Debian package and install it (else: the install tree)')
    OPTIONS, _ = parser.parse_known_args()
    OPTIONS.build = os.path.abspath(OPTIONS.build)
    OPTIONS.source = os.path.abspath(OPTIONS.source)
    LIBDIR = OPTIONS.libdir
    if OPTIONS.package and not all(map(shutil.which, ('dpkg', 'dpkg-shlibdeps', 'lintian'))):
        print('SKIPPED: dpkg, dpkg-shlibdeps and lintian are needed to make and check the '
              'packages')
        return SKIP
    return base.main(Package if OPTIONS.package else Installed)


if __name__ == '__main__':
    sys.exit(main())
