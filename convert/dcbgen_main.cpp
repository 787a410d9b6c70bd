// Transitional entry: replaced by the program's own main flow.
#include <cstdio>

int main()
{
    std::fputs("dcbgen: not built yet\n", stderr);
    return 1;
}
