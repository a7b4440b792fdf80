#pragma once

#include <QString>

namespace raid::ui {

class MainWindow;

// Once the first status is shown (or discovery found nothing), saves a picture of every page
// the side menu offers and of the event log viewer into `folder`, then quits the console.
void TakeScreenshotsWhenReady(MainWindow& window, const QString& folder);

}  // namespace raid::ui
