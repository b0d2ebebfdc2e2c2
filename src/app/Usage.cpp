/*
 * Builds the help and version texts and decides whether a command line asks for one of them.
 * InformationRequest compares a sole argument with the known words and returns the text to print,
 * or nothing when the run is to go on. Both texts take the version from the VELTRO_VERSION macro,
 * so they cannot disagree, and UsageText puts a heading before the fixed option list. Nothing here
 * prints, exits or keeps state; output is left to the caller.
 */
#include "app/Usage.h"

#ifndef VELTRO_VERSION
#error "VELTRO_VERSION must be defined by the build"
#endif

namespace {

// A raw string, so what stands between the outer parentheses is what the user sees: line breaks,
// indentation, the backslashes that end example lines, \xHH and %3A appear as typed, and quotes
// need no escape. The text starts right after the opening parenthesis, which avoids an empty first
// line, and the break before the closing one ends the output with a newline. A closing parenthesis
// directly followed by a double quote would end the literal early; text that needs this pair calls
// for a raw string delimiter.
constexpr const char* Usage =
    R"(Usage: veltro /SERVER[host] /TO[address] /FROM[sender] /SUBJECT[text] /BODY[file]
              [/ATTA[file]] [/USER[name] /PASSWORD[secret]] [more options]
       veltro --help | -h | /? | --version

Sends one e-mail (a text body and file attachments) through an SMTP server, prints
"Send complete!" and waits for Enter. Each option is /KEY[value]: the key in any letter
case, anywhere in an argument; quote a value that holds spaces ("/SUBJECT[Weekly report]");
a later option replaces an earlier one. The first six values are echoed on one line.

Message:
  /SERVER[host]       the SMTP server, a name or an address (an IPv6 address also in
                      brackets, as in URLs: /SERVER[[::1]])
  /TO[list]           recipients, separated by commas; one RCPT TO each
  /CC[list]           more recipients, also named in a Cc header
  /BCC[list]          hidden recipients: one RCPT TO each, never in any header
  /FROM[sender]       the sender, "Name <address>" or an address
  /SUBJECT[text]      the subject
  /BODY[file]         a text file whose lines become the message body
  /HTML[file]         an HTML version of the body, sent beside the text (without /BODY the
                      text is made from the HTML); the file must be text
  /ATTA[file]         a file to attach
  /ATTACH[file]       one more file to attach, after /ATTA's (may be given many times)
  /MESSAGE[file|-]    send this prepared RFC 5322 message as it stands (-: standard
                      input) instead of composing one: sender /FROM or its From:,
                      recipients /TO, /CC, /BCC or its To:, Cc:, Bcc:; Bcc: removed,
                      Date: and Message-ID: added when missing; not with /BODY, /ATTA,
                      /ATTACH, /SUBJECT or /HTML

Connection and security:
  /PORT[n]            the server's port, 1 to 65535 (default 25; 465 with /TLS[implicit])
  /TLS[mode]          none (default), starttls (no mail without TLS), starttls-optional
                      (TLS when offered: open to downgrade; without TLS it goes on in
                      clear only when no /USER is given), implicit (TLS from the first
                      byte); /PORT[465] alone means implicit, /PORT[587] alone starttls
  /CAFILE[file]       trust this PEM bundle instead of the system's certificate store
  /TLSVERIFY[no]      do not verify the server's certificate (warns; unsafe)
  /TLSPIN[sha256//BASE64;...]  accept only a server key with one of these SHA-256 pins
                      (Base64 of its DER SubjectPublicKeyInfo, as curl writes them)
  /CERT[file]         present this PEM client certificate (with its chain) when the
                      server asks for one; its key too, unless /KEY gives it
  /KEY[file]          the PEM private key of /CERT, not encrypted (a key with a pass
                      phrase is refused); warns when others may read it
  /USER[name]         the user name to log on with (none: no authentication)
  /PASSWORD[secret]   the password or token; others may see it: prefer /PASSFILE or
                      VELTRO_PASSWORD
  /PASSFILE[file|-]   read the secret from the first line of a file (-: standard input;
                      on a terminal after a prompt, not shown as typed)
  /PASSCMD[command]   the secret is the first line the command prints (run by /bin/sh, no
                      input, at most 60 s; hidden in the process list like /PASSWORD)
  /AUTH[mechanism]    login (default), plain, cram-md5, scram-sha-256, xoauth2,
                      oauthbearer, or auto (the strongest the server offers)
  /TIMEOUT[seconds]   one limit for every wait, the connect included (default: 60 s to
                      connect; RFC 5321's limits: 5 min for the greeting, MAIL and RCPT,
                      2 min for DATA, 3 min per data block, 10 min for the end of data)
  /PROXY[url]         connect through a proxy: socks5://[user:password@]host:port
                      (socks5h: the proxy resolves the server's name), socks4://,
                      socks4a:// or http:// (CONNECT); ":" "@" "%" in the user name or
                      password written %3A %40 %25; the password is hidden like /PASSWORD
  /SOURCE[address]    send from this local IPv4 or IPv6 address

Delivery:
  /DSN[request]       ask for delivery status notifications: notify=never or
                      notify=success,failure,delay; ret=hdrs|full; envid=text, joined by
                      ";" (a server without DSN ends the run before MAIL, nothing sent)
  /RCPTFAILS[allow]   send to the recipients the server accepts when it refuses others;
                      each refused one is shown on standard error
  /CHUNKING[no]       send the message after DATA even where the server offers BDAT
                      chunks (RFC 3030, used by default when offered)

Output:
  /TRACE[file|-]      write the SMTP conversation to a file (-: standard error), each line
                      with its time and direction; secrets are never written, the message
                      body is counted, not copied; control characters show as \xHH
  /SAVE[file|-]       write the message as it would be sent to a file (-: standard
                      output) instead of sending it; whole or not at all
  A send of more than a few MB shows a progress line when standard error is a terminal.

Accounts:
  /CONFIG[file]       the config file (default: $XDG_CONFIG_HOME/veltro/config.toml, else
                      ~/.config/veltro/config.toml; on Windows %APPDATA%\veltro\config.toml;
                      none there: no accounts)
  /ACCOUNT[name]      the account to use (default: the file's top-level default = "name")
  An account is a TOML table holding option names as keys: server, port, tls, cafile,
  tlsverify, tlspin, cert, key, user, password (only in a file no one else may read),
  passfile, passcmd, auth, from, timeout, trace, proxy (with a password only in a file no
  one else may read), source. Options on the command line win. For example:
      default = "work"
      [work]
      server = "smtp.example.org"
      port = 587
      user = "alice@example.org"
      passcmd = "secret-tool lookup service smtp user alice"

As sendmail (a link named sendmail, or --sendmail first), for cron, git send-email, mutt:
  sendmail [flags] [--] recipient...   the message on standard input, the server and its
                      settings from the config file's default account (-A name, -C file);
  -t recipients from the message's To:, Cc:, Bcc:; -i, -oi a lone "." does not end the
  input; -f sender; -F full name; -v the SMTP conversation on standard error; -N
  never|success,failure,delay (DSN); -bm, -oem, -odi, -B8BITMIME accepted. Nothing is
  printed and Enter is not awaited; exit codes of sysexits.h: 0 sent, 64 usage, 66 no
  input, 69 refused (5xx), 75 try again (4xx, connection, time-out), 78 account.

Environment:
  VELTRO_PASSWORD     the secret, when /USER is given without /PASSWORD, /PASSFILE or
                      /PASSCMD
  LANG, LC_ALL, LC_CTYPE  a UTF-8 locale makes the message text UTF-8
  XDG_CONFIG_HOME, HOME   where the config file is looked for (APPDATA on Windows)

Exit status: 0 when the message was sent (after Enter), 1 after a failure, which is
reported on standard error.

Examples:
  veltro /SERVER[localhost] /TO[bob@example.org] /FROM[alice@example.org] \
         "/SUBJECT[Weekly report]" /BODY[body.txt] /ATTA[report.pdf]
  veltro /SERVER[smtp.example.org] /PORT[587] /TLS[starttls] /USER[alice@example.org] \
         /PASSFILE[/home/alice/.smtp-password] /TO[bob@example.org] /FROM[alice@example.org] \
         /SUBJECT[Hello] /BODY[body.txt]
  veltro /SERVER[smtp.example.org] /PORT[587] /USER[alice@example.org] \
         "/PASSCMD[secret-tool lookup service smtp user alice]" /TO[bob@example.org] \
         /FROM[alice@example.org] /SUBJECT[Hello] /BODY[body.txt]
  VELTRO_PASSWORD="$ACCESS_TOKEN" veltro /SERVER[smtp.gmail.com] /PORT[587] /AUTH[xoauth2] \
         /USER[alice@gmail.com] /TO[bob@example.org] /FROM[alice@gmail.com] \
         /SUBJECT[Hello] /BODY[body.txt]
  veltro /SERVER[smtp.example.org] /PORT[587] /PROXY[socks5h://proxy.example.com:1080] \
         /TO[bob@example.org] /FROM[alice@example.org] /SUBJECT[Hello] /BODY[body.txt]
  veltro /SERVER[relay.corp.example] /PORT[587] /CAFILE[corp-ca.pem] /CERT[client.pem] \
         /KEY[client.key] /TO[bob@example.org] /FROM[ann@corp.example] /BODY[body.txt]
  git format-patch -1 --stdout | veltro --sendmail list@example.org
)";

} // namespace

// The answer is one line that ends in its own newline, so it can be written out unchanged.
std::string VersionText() {
    // The compiler joins adjacent literals, so VELTRO_VERSION must expand to a quoted string, not
    // to bare digits. With the value "X" the result is "veltro X" and a newline. An undefined
    // macro already stops the build at the #error above.
    return "veltro " VELTRO_VERSION "\n";
}

// The option list is fixed text that nothing here compares with the code that reads the options,
// so a change there needs the matching change in the list. For example, the modes under /TLS
// repeat the words ReadMode accepts, the ports 25, 465 and 587 repeat the constants used with it,
// and the names under /AUTH correspond to the mechanisms that MechanismOf returns.
std::string UsageText() {
    // The left operand is a plain literal, so the right one must be a std::string: two character
    // pointers cannot be added. The two newlines leave an empty line between the heading and the
    // line that starts with "Usage:".
    return "veltro " VELTRO_VERSION ": sends one e-mail through an SMTP server.\n\n" +
           std::string(Usage);
}

// The vector must hold the arguments without the program's name: with the name in front, --help
// would make two entries and never match. An empty optional is no error but the sign to go on, so
// a caller has to test it before reading the text.
std::optional<std::string> InformationRequest(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        return std::nullopt;
    }
    const std::string& argument = arguments[0];
    // The comparison is exact and depends on letter case, unlike the keys of the /KEY[value]
    // options: --HELP or /h matches nothing and yields no text.
    if (argument == "--help" || argument == "-h" || argument == "/?") {
        return UsageText();
    }
    // The version has only this long form; -v is a flag of the sendmail mode, where it asks for
    // the SMTP conversation.
    if (argument == "--version") {
        return VersionText();
    }
    // Any other single argument, such as /SERVER[localhost] alone or a mistyped --hlep, ends here
    // without a message; judging it is left to the code that reads the options.
    return std::nullopt;
}
