// The client only checks that the proxifier's libraries are present beside it.
extern "C" int freecap_version()
{
    return 1;
}
