// veltro: sends one e-mail through an SMTP server.
//
//   veltro /SERVER[host] /TO[address] /FROM[sender] /SUBJECT[text] /BODY[file] /ATTA[file]
//          /USER[name] /PASSWORD[secret]
//
// Prints the values it read, delivers the message, prints "Send complete!" and waits for
// Enter. The first failure ends the run with a report on standard error and exit code 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/Authentication.h"
#include "app/CommandLine.h"
#include "app/ConfigFile.h"
#include "app/DeliveryOptions.h"
#include "app/DiagnosticStream.h"
#include "app/FailureReport.h"
#include "app/MessageOptions.h"
#include "app/PreparedMessage.h"
#include "app/ProtocolTrace.h"
#include "app/ProxyOptions.h"
#include "app/RunTimeouts.h"
#include "app/SaveMessage.h"
#include "app/SendProgress.h"
#include "app/SendmailMode.h"
#include "app/TlsOptions.h"
#include "app/Usage.h"
#include "app/VisibleText.h"
#include "message/IdAttachmentFile.h"
#include "message/IdEMailAddress.h"
#include "message/IdMessage.h"
#include "net/IdExceptionCore.h"
#include "openssl/TlsIOHandler.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Secrets.h"
#include "platform/Streams.h"
#include "protocols/IdGlobal.h"
#include "protocols/IdGlobalProtocols.h"
#include "smtp/IdSMTP.h"

namespace {

// Standard output, or standard error when /SAVE[-] keeps standard output for the message.
FILE* GConsole = stdout;

void WriteOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), GConsole);
}

// Waits for the user to press Enter; the end of the input ends the wait too.
void WaitForEnter() {
    int c;
    do {
        c = std::fgetc(stdin);
    } while (c != '\n' && c != EOF);
}

/// The parts of one send, owned here and declared so that they die in this order: the client
/// (it holds callbacks into the progress line and uses the TLS handler), the progress line
/// (clearing what it still shows), the owners of the /ATTACH files (each takes its file out
/// of the message's parts), the message with its other parts, the TLS handler.
struct TSendRun {
    std::unique_ptr<TlsIOHandler> TlsHandler;
    std::unique_ptr<TIdMessage> Message;
    std::vector<std::unique_ptr<TIdAttachmentFile>> AttachFiles;
    std::unique_ptr<TSendProgress> Progress;
    std::unique_ptr<TVeltroSMTP> Client;
};

/// What the options give a send beyond the message, read and checked before any network
/// activity.
struct TSendSettings {
    TTlsSettings Tls;
    TRunTimeouts Timeouts;
    TDeliverySettings Delivery;
    /// Outlives the client that uses it.
    std::unique_ptr<TIdCustomTransparentProxy> Proxy;
    TSourceAddress Source;
    std::unique_ptr<TProtocolTrace> Trace;
    TAuthSettings Auth;
};

TSendSettings ReadSendSettings(const TSendOptions& options, Stream& standardInput,
                               Stream& standardError) {
    TSendSettings settings;
    settings.Tls = ReadTlsSettings(options);
    settings.Timeouts = ReadRunTimeouts(options.Timeout);
    settings.Delivery = ReadDeliverySettings(options);
    settings.Proxy = ReadProxy(options.Proxy);
    settings.Source = ReadSourceAddress(options.Source);
    settings.Trace = MakeProtocolTrace(options.Trace, standardError);
    settings.Auth =
        ReadAuthSettings(options, std::getenv(PasswordVariable), standardInput, standardError);
    return settings;
}

void ConfigureClient(TSendRun& run, const TSendOptions& options, const TSendSettings& settings) {
    TVeltroSMTP& client = *run.Client;
    client.SetHost(ServerHost(options.Server));
    run.TlsHandler = ApplyTlsSettings(settings.Tls, client);
    ApplyRunTimeouts(client, settings.Timeouts);
    client.SetTransparentProxy(settings.Proxy.get());
    if (!settings.Source.Address.empty()) {
        client.SetBoundIP(settings.Source.Address);
        client.SetIPVersion(settings.Source.IPVersion);
    }
    ApplyDeliverySettings(settings.Delivery, client);
    client.SetIntercept(settings.Trace.get());
    client.SetUsername(settings.Auth.Username);
    client.SetPassword(settings.Auth.Secret);
}

/// The message the options describe: body, subject, sender, HTML version, attachments and
/// recipients.
void ComposeMessage(TSendRun& run, const TSendOptions& options) {
    TIdMessage& message = *run.Message;
    // The body is read first, so a missing body file fails before any network activity. With
    // /HTML alone the text comes from the HTML.
    const bool bodyGiven = options.Html.empty() || !options.Body.empty();
    if (bodyGiven) {
        message.Body().LoadFromFile(options.Body);
    }
    message.SetSubject(options.Subject);
    message.From().SetText(options.From);
    message.From().SetName(options.From);
    CheckSenderAddress(message);
    if (!options.Html.empty()) {
        AddHtmlVersion(message, options.Html, bodyGiven, LocaleShowsUtf8());
    }
    // The message's parts own the attachment; only its path is stored: the file is read while
    // the message is written. With /ATTACH files and no /ATTA the message has just the
    // /ATTACH files.
    if (!options.Atta.empty() || options.Attach.empty()) {
        message.MessageParts().Add<TIdAttachmentFile>(options.Atta);
    }
    run.AttachFiles = AddAttachFiles(message, options.Attach);
    SetRecipients(message, options);
    message.SetMessageId(NewMessageId(LocalComputerName()));
    CheckHeaderValues(message);
}

/// Builds the message and the client, then saves the message or sends it. `prepared` is the
/// text of /MESSAGE, already read.
void Send(const TSendOptions& options, const TSendSettings& settings, const std::string& prepared,
          Stream& standardError) {
    TSendRun run;
    run.Message = std::make_unique<TIdMessage>();
    run.Client = std::make_unique<TVeltroSMTP>(settings.Auth.Choice);
    TIdMessage& message = *run.Message;
    TVeltroSMTP& client = *run.Client;
    ConfigureClient(run, options, settings);
    if (options.Message.empty()) {
        ComposeMessage(run, options);
    } else {
        LoadPreparedMessage(message, prepared, options.Message, options,
                            NewMessageId(LocalComputerName()));
    }
    run.Progress = MakeSendProgress(message, client, standardError);

    const std::string warning = TlsWarnings(settings.Tls);
    std::fwrite(warning.data(), 1, warning.size(), stderr);
    if (!options.Save.empty()) {
        SaveMessage(message, client.MailAgent(), options.Save);
        return;
    }
    // RFC 1870: the size goes on MAIL FROM when the server offers SIZE, and a message over the
    // server's limit ends the session with QUIT before anything is sent.
    client.SetDeclareSize(true);
    client.Connect();
    try {
        client.Send(message);
    } catch (const EIdSMTPMessageTooLarge&) {
        // The size is what the report must tell.
        client.DisconnectAfterFailure();
        throw;
    }
    const std::string refused =
        RefusedRecipientsReport(client.RefusedRecipients(), LocaleShowsUtf8());
    std::fwrite(refused.data(), 1, refused.size(), stderr);
    client.Disconnect();
}

void Run(const std::vector<std::string>& arguments) {
    TSendOptions options = ReadOptions(arguments);
    if (options.Save == "-") {
        GConsole = stderr;
    }
    WriteOut(EchoLine(options));
    std::fflush(stdout);
    CheckPasswordArguments(arguments);
    HandleStream standardInput(StandardInputHandle, StandardHandleName(StandardInputHandle));
    HandleStream standardErrorHandle(StandardErrorHandle, StandardHandleName(StandardErrorHandle));
    TDiagnosticStream standardError(standardErrorHandle);
    options = ApplyConfigFile(options, ConfigFilePath(options, UserConfigFolder()), standardError);
    if (!options.Password.empty() || !options.PassCmd.empty() || !options.PassFile.empty()) {
        KeepProcessMemoryPrivate();
    }
    CheckPreparedMessageOptions(options);
    const TSendSettings settings = ReadSendSettings(options, standardInput, standardError);
    const std::string prepared = options.Message.empty()
                                     ? std::string()
                                     : ReadPreparedMessage(options.Message, standardInput);
    Send(options, settings, prepared, standardError);
    WriteOut("Send complete!\r\n");
    std::fflush(stdout);
    WaitForEnter();
}

/// sendmail's run: the server and its settings from the config file's account, the message
/// from standard input; nothing on standard output, no wait for Enter.
void RunSendmail(const std::vector<std::string>& arguments) {
    const TSendmailRequest request = ReadSendmailArguments(arguments);
    HandleStream standardInput(StandardInputHandle, StandardHandleName(StandardInputHandle));
    HandleStream standardErrorHandle(StandardErrorHandle, StandardHandleName(StandardErrorHandle));
    TDiagnosticStream standardError(standardErrorHandle);
    TSendOptions options = ApplyConfigFile(
        request.Options, ConfigFilePath(request.Options, UserConfigFolder()), standardError);
    RaiseIf<EConfigError>(options.Server.empty(),
                          "sendmail: no server; give one in the config file's default account, "
                          "or choose an account with -A.");
    if (!request.FullName.empty() && !options.From.empty()) {
        TIdEMailAddressItem sender;
        sender.SetText(options.From);
        options.From = SendmailFromField(request.FullName, sender.Address());
    }
    if (!options.Password.empty() || !options.PassCmd.empty() || !options.PassFile.empty()) {
        KeepProcessMemoryPrivate();
    }
    CheckPreparedMessageOptions(options);
    const TSendSettings settings = ReadSendSettings(options, standardInput, standardError);
    const std::string input = ReadPreparedMessage("-", standardInput);
    Send(options, settings, request.DotEndsInput ? CutAtLoneDot(input) : input, standardError);
}

// sendmail's report: one line on standard error, the exit code of sysexits.h.
int ReportSendmailFailure(std::exception_ptr failure) {
    std::string reason = DescribeFailure(failure).Message;
    reason.erase(std::remove(reason.begin(), reason.end(), '\r'), reason.end());
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    reason = "sendmail: " + VisibleText(TrimText(reason), LocaleShowsUtf8()) + "\n";
    std::fwrite(reason.data(), 1, reason.size(), stderr);
    return SendmailExitCode(failure);
}

// The name the program was started by (a link's, not the file's), without its directory.
std::string ProgramName(const char* argv0) {
    return ExtractFileName(argv0);
}

// A code location to name in the report: where the send run lies within the program.
uint32_t RunAddress() {
    return ModuleOffset(reinterpret_cast<const void*>(&Run));
}

// The report goes to the console in its own code page (the OEM one on Windows).
int ReportFailure(std::exception_ptr failure, const char* argv0) {
    std::fflush(stdout);
    TFailure described = DescribeFailure(failure);
    std::string report =
        AnsiToConsole(FormatFailureReport(described.ClassName, ModuleFileName(argv0), RunAddress(),
                                          described.Message, LocaleShowsUtf8())) +
        "\r\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    return EXIT_FAILURE;
}

} // namespace

int main(int argc, char** argv) {
    PrepareStandardStreams();
    try {
        std::vector<std::string> arguments = ProgramArguments(argc, argv);
        // A secret in the arguments, the environment or read later stays in this process: no
        // core file, no other process of the user reading its memory or environment.
        if (NamesSecret(arguments) || NamesProxyPassword(arguments) ||
            std::getenv(PasswordVariable) != nullptr) {
            KeepProcessMemoryPrivate();
        }
        if (auto text = InformationRequest(arguments)) {
            WriteOut(*text);
            return EXIT_SUCCESS;
        }
        HidePasswordArguments(argc, argv);
        HideProxyPasswordArguments(argc, argv);
        if (IsSendmailRun(ProgramName(argv[0]), arguments)) {
            try {
                RunSendmail(arguments);
            } catch (...) {
                return ReportSendmailFailure(std::current_exception());
            }
            return EXIT_SUCCESS;
        }
        Run(arguments);
    } catch (...) {
        return ReportFailure(std::current_exception(), argv[0]);
    }
    return EXIT_SUCCESS;
}
