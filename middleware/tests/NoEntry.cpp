// A module without the entry point its file name implies.
extern "C" int NoEntryVersion() { return 1; }
