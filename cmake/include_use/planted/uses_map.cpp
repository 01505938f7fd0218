// Planted for the include-use check's own test: names std::map, which <string> does not declare.
#include <string>

std::map<int, std::string> table;
