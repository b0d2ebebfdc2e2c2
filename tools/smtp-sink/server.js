#!/usr/bin/env node
// A real SMTP server (nodemailer's smtp-server) for veltro's demo and end-to-end tests.
// It offers PIPELINING, 8BITMIME and AUTH LOGIN/PLAIN, and stores each accepted message as
// DIR/N.eml with its envelope in DIR/N.json. Prints "ready PORT" once it listens.
//
// Options:
//   --host H --port P        where to listen (default 127.0.0.1:25)
//   --dir D                  where to store messages (required)
//   --user U --password W    the only credentials accepted (default: any login accepted)
//   --require-auth           refuse MAIL FROM before a successful AUTH
//   --refuse-rcpt ADDRESS    answer RCPT TO for this address with 550 5.7.1 Relaying denied
//   --dsn                    offer DSN (RFC 3461); the envelope records its parameters
//   --no-smtputf8            do not offer SMTPUTF8 (RFC 6531)
//   --no-8bitmime            do not offer 8BITMIME
//   --discard                read each message to its end but store nothing (benchmarks)
//   --tls-key K --tls-cert C offer STARTTLS with this key and certificate (PEM files); AUTH
//                            is then refused before TLS
//   --implicit-tls           TLS from the first byte (needs --tls-key and --tls-cert)
//   --auth-methods LIST      the AUTH mechanisms offered, comma-separated (default PLAIN,LOGIN)
//   --token T                the only XOAUTH2 access token accepted (with --user)
//   --size N                 offer SIZE with a limit of N octets, refusing larger declared
//                            sizes at MAIL FROM (552) (default: no SIZE offered)
//   --command-log F          append each command's name, and "TLS <protocol>" once a
//                            connection is encrypted, to F (one line each, never credentials)
'use strict';

const fs = require('fs');
const path = require('path');
const { SMTPServer } = require('smtp-server');

function parseArgs(argv) {
  const options = { host: '127.0.0.1', port: 25, refuse: [] };
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i];
    const next = () => argv[++i];
    if (key === '--host') options.host = next();
    else if (key === '--port') options.port = Number(next());
    else if (key === '--dir') options.dir = next();
    else if (key === '--user') options.user = next();
    else if (key === '--password') options.password = next();
    else if (key === '--require-auth') options.requireAuth = true;
    else if (key === '--refuse-rcpt') options.refuse.push(next().toLowerCase());
    else if (key === '--dsn') options.dsn = true;
    else if (key === '--no-smtputf8') options.noSmtpUtf8 = true;
    else if (key === '--discard') options.discard = true;
    else if (key === '--tls-key') options.tlsKey = next();
    else if (key === '--tls-cert') options.tlsCert = next();
    else if (key === '--implicit-tls') options.implicitTls = true;
    else if (key === '--command-log') options.commandLog = next();
    else if (key === '--auth-methods') options.authMethods = next().split(',');
    else if (key === '--token') options.token = next();
    else if (key === '--size') options.size = Number(next());
    else if (key === '--no-8bitmime') options.no8BitMime = true;
    else throw new Error(`unknown option ${key}`);
  }
  if (!options.dir && !options.discard) throw new Error('--dir is required');
  if (options.implicitTls && !options.tlsKey) throw new Error('--implicit-tls needs --tls-key');
  return options;
}

// Records command names (never their arguments) through the server's logger interface.
function commandLogger(file) {
  const quiet = () => {};
  return {
    trace: quiet,
    info: quiet,
    warn: quiet,
    error: quiet,
    fatal: quiet,
    debug(entry) {
      if (file && entry && entry.tnx === 'command') fs.appendFileSync(file, `${entry.command}\n`);
    },
  };
}

function tlsSettings(options) {
  if (!options.tlsKey) return { disabledCommands: ['STARTTLS'], allowInsecureAuth: true };
  return {
    key: fs.readFileSync(options.tlsKey),
    cert: fs.readFileSync(options.tlsCert),
    secure: !!options.implicitTls,
    disabledCommands: [],
    allowInsecureAuth: false,
  };
}

const options = parseArgs(process.argv.slice(2));
if (options.dir) fs.mkdirSync(options.dir, { recursive: true });
let counter = 0;

const server = new SMTPServer({
  name: 'sink.veltro.test',
  banner: 'veltro test sink',
  authMethods: options.authMethods || ['PLAIN', 'LOGIN'],
  authOptional: !options.requireAuth,
  ...tlsSettings(options),
  disableReverseLookup: true,
  hideDSN: !options.dsn,
  hideSMTPUTF8: !!options.noSmtpUtf8,
  hide8BITMIME: !!options.no8BitMime,
  logger: options.commandLog ? commandLogger(options.commandLog) : false,
  onSecure(socket, session, callback) {
    if (options.commandLog) fs.appendFileSync(options.commandLog, `TLS ${socket.getProtocol()}\n`);
    callback();
  },
  size: options.size || 0,
  onAuth(auth, session, callback) {
    if (auth.method === 'XOAUTH2') {
      if (auth.username !== options.user || auth.accessToken !== options.token) {
        // The refusal providers send: a JSON error challenge, then 535 after the client's
        // empty answer.
        return callback(null, { data: { status: '401', schemes: 'bearer' } });
      }
      session.authMethod = auth.method;
      return callback(null, { user: auth.username });
    }
    const passwordMatches =
      auth.method === 'CRAM-MD5'
        ? auth.validatePassword(options.password)
        : auth.password === options.password;
    const accepted = options.user === undefined || (auth.username === options.user && passwordMatches);
    if (!accepted) {
      const error = new Error('Authentication credentials invalid');
      error.responseCode = 535;
      return callback(error);
    }
    session.authMethod = auth.method;
    callback(null, { user: auth.username });
  },
  onRcptTo(address, session, callback) {
    if (options.refuse.includes(address.address.toLowerCase())) {
      const error = new Error('5.7.1 Relaying denied');
      error.responseCode = 550;
      return callback(error);
    }
    callback();
  },
  onData(stream, session, callback) {
    const id = ++counter;
    if (options.discard) {
      stream.on('end', () => callback(null, `Message ${id} received`));
      stream.resume();
      return;
    }
    // A message is written under a temporary name and renamed once it is complete, so a
    // transfer that breaks off leaves no message behind.
    const file = path.join(options.dir, `${id}.eml`);
    const out = fs.createWriteStream(`${file}.part`);
    stream.pipe(out);
    out.on('finish', () => {
      fs.renameSync(`${file}.part`, file);
      const envelope = {
        user: session.user || null,
        authMethod: session.authMethod || null,
        mailFrom: session.envelope.mailFrom ? session.envelope.mailFrom.address : null,
        mailFromArgs: session.envelope.mailFrom ? session.envelope.mailFrom.args || {} : {},
        rcptTo: session.envelope.rcptTo.map((r) => r.address),
        rcptToArgs: session.envelope.rcptTo.map((r) => r.args || {}),
        transmissionType: session.transmissionType,
        secure: !!session.secure,
        remoteAddress: session.remoteAddress,
      };
      fs.writeFileSync(path.join(options.dir, `${id}.json`), JSON.stringify(envelope, null, 2));
      callback(null, `Message ${id} stored`);
    });
  },
});

server.on('error', (error) => {
  console.error(`smtp-sink: ${error.message}`);
});
server.listen(options.port, options.host, () => {
  console.log(`ready ${server.server.address().port}`);
});
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => server.close(() => process.exit(0)));
}
