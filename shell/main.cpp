#include <cstdio>

int main(int argc, char** argv) {
    std::puts("Qel++");
    return 0;
}
