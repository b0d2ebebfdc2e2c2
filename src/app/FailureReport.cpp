/*
 * Turns an escaped exception into a class name and message, and lays these out as the bounded text
 * shown to the user.
 */
#include "app/FailureReport.h"

#include <cxxabi.h>
#include <memory>
#include <new>
#include <typeinfo>

#include "app/VisibleText.h"
#include "platform/Exception.h"

namespace {

constexpr std::size_t MaxReportLength = 1023;
constexpr const char* RSOutOfMemory = "Out of memory";

// Fills from the last digit backwards, so leading zeros stay: 0x1A2B gives "00001A2B".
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
    // The demangled name is allocated with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : type.name();
}

} // namespace

std::string FormatFailureReport(const std::string& className, const std::string& moduleName,
                                uint32_t codeAddress, const std::string& message, bool utf8) {
    const std::string shown = VisibleText(message, utf8);
    std::string report = "Exception " + className + " in module " + moduleName + " at " +
                         HexAddress(codeAddress) + ".\r\n" + shown;
    if (!shown.empty() && shown.back() != '.') {
        report += '.';
    }
    report += "\r\n";
    // The cut comes last, so an overlong report loses its final CR LF.
    if (report.size() > MaxReportLength) {
        report.resize(MaxReportLength);
    }
    return report;
}

// The handlers run from special to general: bad_alloc derives from std::exception and would
// otherwise be reported under its type name.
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
        // Gives the type only while a handler is active, and null for an exception foreign to C++.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return {type ? DemangledName(*type) : "Exception", ""};
    }
}
