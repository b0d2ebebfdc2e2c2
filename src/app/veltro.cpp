// The veltro program: sends one e-mail through an SMTP server.
#include <cstdio>

int main() {
    std::puts("usage: veltro /SERVER[host] /TO[address] /FROM[sender] /SUBJECT[text] "
              "/BODY[file] /ATTA[file] /USER[name] /PASSWORD[secret]");
    return 0;
}
