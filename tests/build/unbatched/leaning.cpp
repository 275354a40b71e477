// Uses std::vector without including <vector>.
std::vector<int> Numbers();

int Count() { return int(Numbers().size()); }
