// The ceiling of the plain send benchmark: the pre-built message pushed in large writes by the
// minimal sender (RawSender.h). POSIX only, so that starting it costs what a plain program does.
//
// Usage: veltro_bench_raw_send <port> <message file>
#include "RawSender.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: veltro_bench_raw_send <port> <message file>\n");
        return 2;
    }
    try {
        RawSender sender(std::atoi(argv[1]));
        sender.Exchange("", "220");
        sender.Exchange("EHLO bench\r\n", "250");
        sender.Deliver(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veltro_bench_raw_send: %s\n", e.what());
        return 1;
    }
    return 0;
}
