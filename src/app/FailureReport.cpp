#include "app/FailureReport.h"

#include <cxxabi.h>
#include <memory>
#include <new>
#include <typeinfo>

#include "platform/Exception.h"

namespace {

constexpr std::size_t MaxReportLength = 1023;
constexpr const char* RSOutOfMemory = "Out of memory";

std::string HexAddress(uint32_t address) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = Digits[address & 0xF];
        address >>= 4;
    }
    return text;
}

std::string DemangledName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : type.name();
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

} // namespace

std::string VisibleText(std::string_view text) {
    std::string visible;
    visible.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            visible += "\r\n";
            ++i;
        } else if (IsControl(c)) {
            static const char Digits[] = "0123456789ABCDEF";
            visible += "\\x";
            visible += Digits[c >> 4];
            visible += Digits[c & 0xF];
        } else {
            visible += static_cast<char>(c);
        }
    }
    return visible;
}

std::string FormatFailureReport(const std::string& className, const std::string& moduleName,
                                uint32_t codeAddress, const std::string& message) {
    const std::string shown = VisibleText(message);
    std::string report = "Exception " + className + " in module " + moduleName + " at " +
                         HexAddress(codeAddress) + ".\r\n" + shown;
    if (!shown.empty() && shown.back() != '.') {
        report += '.';
    }
    report += "\r\n";
    if (report.size() > MaxReportLength) {
        report.resize(MaxReportLength);
    }
    return report;
}

TFailure DescribeFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        return {e.ClassName(), e.Message()};
    } catch (const std::bad_alloc&) {
        return {"EOutOfMemory", RSOutOfMemory};
    } catch (const std::exception& e) {
        return {DemangledName(typeid(e)), e.what()};
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return {type ? DemangledName(*type) : "Exception", ""};
    }
}
