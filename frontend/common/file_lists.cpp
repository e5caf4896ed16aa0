/*
 * Backs the setup window's drive, folder and file lists. DriveList keeps a current folder per
 * volume. FolderList shows the path from the root down, then the chosen folder's subfolders, and
 * emits folderChanged when that folder changes. FileList lists one folder's files that match a
 * pattern and that an optional acceptor takes, and paints a placeholder when none are shown. The
 * classes share no state; they meet only through their signals and setters.
 */
#include "file_lists.h"

#include <QDir>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>

#include "platform.h"

namespace tessalin {

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::currentIndexChanged, this, [this](int) { emit driveChanged(Drive()); });
}

void DriveList::SetVolumes(const QStringList& volumes, const QString& startFolder) {
  // Blocking stops clear() and the refill from emitting driveChanged for every passing index.
  const QSignalBlocker blocker(this);
  clear();
  currentFolders_.clear();
  for (const QString& volume : volumes) {
    addItem(style()->standardIcon(QStyle::SP_DriveHDIcon), volume, volume);
    // Each volume starts with its mount point as its current folder.
    currentFolders_.insert(volume, volume);
  }
  const QString start = QDir::cleanPath(QFileInfo(startFolder).absoluteFilePath());
  const QString home = VolumeOf(start, volumes);
  // The start folder overrides the default just inserted. If home is not among the items, findData
  // gives -1 and no drive is selected.
  currentFolders_.insert(home, start);
  setCurrentIndex(findData(home));
}

QString DriveList::Drive() const { return currentData().toString(); }

// A drive with nothing remembered falls back to its mount point. With no selection, both the key
// and the fallback are empty.
QString DriveList::CurrentFolder() const { return currentFolders_.value(Drive(), Drive()); }

void DriveList::RememberFolder(const QString& folder) {
  QStringList volumes;
  for (int i = 0; i < count(); ++i) volumes << itemData(i).toString();
  const QString volume = VolumeOf(folder, volumes);
  // If VolumeOf returns empty, nothing is recorded.
  if (!volume.isEmpty()) currentFolders_.insert(volume, folder);
}

FolderList::FolderList(QWidget* parent) : QListWidget(parent) {
  connect(this, &QListWidget::itemClicked, this, &FolderList::OpenClicked);
}

void FolderList::OpenClicked(QListWidgetItem* item) {
  // Fill rebuilds the rows under the cursor, so a second click within the double-click interval
  // would open whatever row now lies there.
  if (lastOpen_.isValid() && lastOpen_.elapsed() < QApplication::doubleClickInterval()) return;
  lastOpen_.start();
  SetPath(item->data(Qt::UserRole).toString());
}

void FolderList::keyPressEvent(QKeyEvent* event) {
  // Enter opens the current row and is not passed on. Other keys keep the list's own handling.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
    SetPath(currentItem()->data(Qt::UserRole).toString());
    return;
  }
  QListWidget::keyPressEvent(event);
}

void FolderList::SetPath(const QString& folder) {
  // cleanPath drops "..", "." and trailing separators, so the same folder typed two ways compares
  // equal to path_.
  const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  const bool changed = clean != path_;
  path_ = clean;
  // Fill runs even when unchanged, so choosing the same folder again relists its subfolders, but
  // without a signal.
  Fill();
  if (changed) emit folderChanged(path_);
}

void FolderList::Fill() {
  clear();
  // The chain from the root down to the chosen folder.
  QStringList chain;
  // Climbs with cdUp until the root, or until cdUp fails, prepending each step. Example: /home/a
  // gives "/", "/home", "/home/a".
  for (QDir dir(path_);;) {
    chain.prepend(dir.absolutePath());
    if (dir.isRoot() || !dir.cdUp()) break;
  }
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  int depth = 0;
  for (const QString& folder : chain) {
    // A root's fileName would be empty, so its full path is shown.
    const QString name = QDir(folder).isRoot() ? folder : QFileInfo(folder).fileName();
    // Indentation is two blanks per level. After this loop, depth equals the chain length, so
    // subfolders sit one level below the chosen folder.
    auto* item = new QListWidgetItem(open, QString(depth * 2, QLatin1Char(' ')) + name, this);
    item->setData(Qt::UserRole, folder);
    if (folder == path_) setCurrentItem(item);
    ++depth;
  }
  const QStringList children =
      QDir(path_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& child : children) {
    auto* item = new QListWidgetItem(closed, QString(depth * 2, QLatin1Char(' ')) + child, this);
    // Rows keep the full path under UserRole, so the indented text is never parsed back.
    item->setData(Qt::UserRole, QDir(path_).filePath(child));
  }
  // The way down in view: the chain above scrolls away, the subfolders
  // are seen at once.
  if (currentItem()) scrollToItem(currentItem(), QAbstractItemView::PositionAtTop);
}

FileList::FileList(QWidget* parent, const QString& pattern)
    : QListWidget(parent), pattern_(pattern) {
  connect(this, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { emit fileClicked(item->text()); });
}

void FileList::SetFolder(const QString& folder) {
  folder_ = folder;
  Refresh();
}

void FileList::Refresh() {
  clear();
  if (folder_.isEmpty()) return;
  // Name patterns match without regard to case, so that files copied from
  // systems whose names carry upper-case extensions (".CSV", ".TSL2") are
  // listed too.
  QStringList names = QDir(folder_).entryList({pattern_}, QDir::Files | QDir::Readable,
                                              QDir::Name | QDir::IgnoreCase);
  // Reset each time so the count covers only this listing.
  refused_ = 0;
  if (accept_) {
    const QDir folder(folder_);
    // removeIf returns how many names the acceptor refused.
    refused_ = static_cast<int>(
        names.removeIf([&](const QString& name) { return !accept_(folder.filePath(name)); }));
  }
  addItems(names);
  // A name wider than the list can still be read whole.
  for (int i = 0; i < count(); ++i) item(i)->setToolTip(item(i)->text());
  // No row is selected, so FileName stays empty until the user picks one.
  setCurrentRow(-1);
}

QString FileList::ShownEmptyText() const {
  if (count() > 0 || folder_.isEmpty() || emptyText_.isEmpty()) return QString();
  if (refused_ == 0) return emptyText_;
  // Adds a note naming the pattern and how many matching files were hidden.
  return emptyText_ + QStringLiteral("\n（%1 に合う別の種類のファイル %2 個は表示していません）")
                          .arg(pattern_)
                          .arg(refused_);
}

void FileList::paintEvent(QPaintEvent* event) {
  // The base class paints first, so the placeholder is drawn over the empty viewport, 6 pixels in
  // from its edges.
  QListWidget::paintEvent(event);
  const QString text = ShownEmptyText();
  if (text.isEmpty()) return;
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::PlaceholderText));
  painter.drawText(viewport()->rect().adjusted(6, 6, -6, -6),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}

QString FileList::FileName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? QString() : selected.first()->text();
}

QString FileList::FilePath() const {
  const QString name = FileName();
  return name.isEmpty() ? QString() : QDir(folder_).filePath(name);
}

}  // namespace tessalin
