// The Security window: the list of the company's users. Made once and hidden when closed; it
// refuses to close while users exist and none of them may reach Security, so security can never
// lock everybody out of its own maintenance.
#pragma once

#include "app/kit/lists/list_window.h"

namespace kestal {

class TfrmUsers : public ListWindow {
  Q_OBJECT

 public:
  explicit TfrmUsers(ApplicationContext& context);

 protected:
  std::string DeleteQuestion() override;
};

}  // namespace kestal
