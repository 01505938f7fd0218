// The program's heading as the Welcome and About windows show it, and the About window.
#pragma once

#include <QBoxLayout>
#include <QWidget>

#include "platform/ui/form.h"

namespace kestal {

// The maker, the application's title in large bold type and the version, added to `layout`.
void AddProductHeading(platform::Form& window, QBoxLayout& layout);

// "About <title>": the heading and what the program is for, with OK alone; shown modally.
void ShowAbout(QWidget* parent);

}  // namespace kestal
