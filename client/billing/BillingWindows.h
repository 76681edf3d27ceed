#pragma once
// Connects the billing windows to the main window's actions.

namespace ymo::client {
class Tdm1;
class TfrMain;

namespace billing {
// Member types, VAT rates, additional-field types, price lists and articles open as
// MDI children (brought to the front when open, a further one with Ctrl held).
void RegisterBillingWindows(TfrMain& main, Tdm1& dm);
}  // namespace billing
}  // namespace ymo::client
