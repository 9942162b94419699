// A launcher stand-in that needs PROBE_1.0 and PROBE_2.0 of libprobe.so.1.

extern "C" int probe_one();
extern "C" int probe_two();

int main()
{
    return probe_one() + probe_two() == 3 ? 0 : 1;
}
