// The alarm and timer screens show a page of their own widgets in a scroll area where their table
// (which has no rows there) would stand.
#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace shell {
class OvTableViewController;
}

namespace alarmpage {

// Readies `area` ("oScrollView", frameless, the page as wide as the area) and makes its page, whose
// column (12 above and below, `spacing` between rows) is returned; the page is `*page`.
QVBoxLayout* makePage(QScrollArea& area, int spacing, QWidget** page);
// Puts `area` with `page` in place of the screen's table.
void showInPlaceOfTable(shell::OvTableViewController& screen, QScrollArea& area, QWidget* page);

}  // namespace alarmpage
