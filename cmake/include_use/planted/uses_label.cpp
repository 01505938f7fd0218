// Planted for the include-use check's own test: makes a QLabel, which <QWidget> does not declare,
// and holds a QPushButton through a forward declaration, which needs no include.
#include <QWidget>

class QPushButton;

QWidget* MakeLabel() { return new QLabel(); }
QPushButton* button = nullptr;
