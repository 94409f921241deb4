// String table of the text tests: base and offsets.
#define kTextBase 500
#define kPlainAscii 1
#define kAccented 2
#define kJapanese 3
#define kLoneLatin1 4
#define kLong 5
#define kTwoLetters 6
#define kMissing 40
