#!/usr/bin/env python3
"""End-to-end tests of the networks people send from: the built veltro through microsocks
(SOCKS 5 with a user and password) and tinyproxy (HTTP CONNECT with Basic authentication) to
the real SMTP server, plain and with STARTTLS; proxies that refuse, stay silent or answer
garbage; and a chosen source address. Everything runs in the suite's private network
namespace.
"""
import os
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import veltro_e2e as base  # noqa: E402
from veltro_e2e import Sink  # noqa: E402

SOCKS_PORT = 1080
HTTP_PORT = 3128


def wait_for_port(port, process, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f'the proxy for port {port} ended: {process.stderr.read()}')
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f'nothing listens on port {port}')


class FakeProxy:
    """Accepts one connection and answers it with fixed bytes (none: stays silent)."""

    def __init__(self, reply):
        self.listener = socket.create_server(('127.0.0.1', 0))
        self.port = self.listener.getsockname()[1]
        self.reply = reply
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        connection, _ = self.listener.accept()
        with connection:
            connection.recv(4096)
            if self.reply is not None:
                connection.sendall(self.reply)
            connection.settimeout(10)
            try:
                connection.recv(4096)
            except OSError:
                pass

    def stop(self):
        self.listener.close()
        self.thread.join(timeout=15)


class ProxyEndToEnd(base.VeltroEndToEnd):

    def setUp(self):
        super().setUp()
        self.proxies = []

    def tearDown(self):
        for process in self.proxies:
            process.terminate()
            process.wait(timeout=10)
        super().tearDown()

    def start_process(self, command, port):
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True)
        self.proxies.append(process)
        wait_for_port(port, process)

    def start_socks(self):
        self.start_process(['microsocks', '-i', '127.0.0.1', '-p', str(SOCKS_PORT),
                            '-u', 'proxyuser', '-P', 'proxy:pass'], SOCKS_PORT)

    def start_http(self):
        config = self.file('tinyproxy.conf', (
            f'Port {HTTP_PORT}\nListen 127.0.0.1\nAllow 127.0.0.1\nConnectPort 25\n'
            'ConnectPort 587\nBasicAuth proxyuser proxypass\nLogLevel Critical\n'
            'MaxClients 5\n').encode())
        self.start_process(['tinyproxy', '-d', '-c', config], HTTP_PORT)

    def deliver(self, *extra):
        return self.send(extra=('/SERVER[localhost]',) + extra)

    def test_delivered_through_each_proxy(self):
        socks = '/PROXY[socks5h://proxyuser:proxy%3Apass@127.0.0.1:1080]'
        http = '/PROXY[http://proxyuser:proxypass@127.0.0.1:3128]'
        certs = ['--tls-key', os.path.join(base.CERTS, 'localhost.key'),
                 '--tls-cert', os.path.join(base.CERTS, 'localhost.pem')]
        starttls = ['/PORT[587]', f'/CAFILE[{os.path.join(base.CERTS, "ca.pem")}]']
        cases = [
            ('socks5h', 25, [], [socks]),
            ('socks5 resolved here', 25, [],
             ['/PROXY[socks5://proxyuser:proxy%3Apass@127.0.0.1:1080]']),
            ('http connect', 25, [], [http]),
            ('socks5h with starttls', 587, certs, [socks] + starttls),
            ('http connect with starttls', 587, certs, [http] + starttls),
        ]
        self.start_socks()
        self.start_http()
        for name, port, options, extra in cases:
            with self.subTest(name):
                self.sink = Sink('--port', str(port), '--user', 'alice', '--password',
                                 'wonderland', '--require-auth', *options)
                trace = os.path.join(self.work, 'trace.txt')
                result = self.deliver(*extra, f'/TRACE[{trace}]')
                self.assert_delivered(result, secure=port == 587)
                with open(trace, 'rb') as f:
                    text = f.read()
                self.assertIn(b'220', text)
                for secret in (b'proxy:pass', b'proxy%3Apass', b'proxypass', b'cHJveHl1c2'):
                    self.assertNotIn(secret, text + result.stderr + result.stdout)
                self.sink.stop()
                self.sink = None

    def test_refusals_name_their_reason(self):
        self.start_socks()
        self.start_http()
        self.sink = Sink()
        cases = [
            ('wrong socks password', '/PROXY[socks5://proxyuser:wrong@127.0.0.1:1080]', [],
             'EIdSocksAuthError', 'Authentication error to socks server.'),
            ('no http credentials', '/PROXY[http://127.0.0.1:3128]', [], 'EIdHTTPProxyError',
             'The HTTP proxy refused the tunnel: HTTP/1.0 407 Proxy Authentication Required'),
            ('wrong http password', '/PROXY[http://proxyuser:wrong@127.0.0.1:3128]', [],
             'EIdHTTPProxyError', 'The HTTP proxy refused the tunnel: HTTP/1.0 401 Unauthorized'),
            ('http port not allowed', '/PROXY[http://proxyuser:proxypass@127.0.0.1:3128]',
             ['/PORT[2525]'], 'EIdHTTPProxyError',
             'The HTTP proxy refused the tunnel: HTTP/1.1 403 Access violation'),
        ]
        for name, proxy, extra, class_name, text in cases:
            with self.subTest(name):
                result = self.deliver(proxy, *extra)
                self.assert_report(result, class_name, text)
                self.assertNotIn(b'wrong', result.stderr)
        self.assertEqual(self.sink.messages(), [])

    def test_silent_and_garbage_proxies(self):
        cases = [
            ('silent', None, ['/TIMEOUT[2]'], 'EIdConnectTimeout', 'Connect timed out.'),
            ('garbage to socks', b'garbage\r\n', [], 'EIdSocksUnknownError',
             'Unknown socks error.'),
            ('garbage to http', b'\x05\x00', [], 'EIdHTTPProxyError',
             "The HTTP proxy's reply is not HTTP."),
        ]
        for name, reply, extra, class_name, text in cases:
            with self.subTest(name):
                proxy = FakeProxy(reply)
                scheme = 'http' if 'http' in name else 'socks5'
                started = time.monotonic()
                result = self.deliver(f'/PROXY[{scheme}://127.0.0.1:{proxy.port}]', *extra)
                self.assert_report(result, class_name, text)
                self.assertLess(time.monotonic() - started, 10)
                proxy.stop()

    def test_bad_proxy_urls_fail_before_any_connection(self):
        for url, fault in [
            ('socks5://127.0.0.1', "the proxy's port is missing"),
            ('gopher://127.0.0.1:70', 'unknown scheme "gopher"'),
            ('socks5://127.0.0.1:70000', 'the port must be a number from 1 to 65535'),
            ('socks5://a@b:secret@127.0.0.1:1080', 'must be written %3A or %40'),
        ]:
            with self.subTest(url):
                result = self.deliver(f'/PROXY[{url}]')
                self.assert_report(result, 'EInvalidOption', fault)
                self.assertNotIn(b'secret', result.stderr)

    def test_source_address(self):
        self.sink = Sink('--user', 'alice', '--password', 'wonderland')
        result = self.send(extra=('/SOURCE[127.0.0.2]',))
        self.assertEqual(result.returncode, 0, result.stderr)
        _, envelope, _ = self.only_message()
        self.assertIn(envelope['remoteAddress'], ('127.0.0.2', '::ffff:127.0.0.2'))
        # 192.0.2.0/24 is for documentation: no host has it.
        result = self.send(extra=('/SOURCE[192.0.2.1]',))
        self.assert_report(
            result, 'EInvalidOption',
            'Invalid value "192.0.2.1" for /SOURCE[]: this host has no such address.')
        self.assertEqual(len(self.sink.messages()), 1)


def main():
    if shutil.which('microsocks') is None or shutil.which('tinyproxy') is None:
        print('SKIPPED: microsocks or tinyproxy is not installed; run scripts/install-deps')
        return 77
    return base.main(ProxyEndToEnd, with_certificates=True)


if __name__ == '__main__':
    sys.exit(main())
