#include "gui/sound_player.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace velkor::gui {

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::Play(const QString& path) {
  QFileInfo info(path);
  if (!info.isFile()) return;
  // One effect per file, kept: a sound that is asked for again while it plays starts over.
  std::unique_ptr<QSoundEffect>& effect = effects_[info.absoluteFilePath()];
  if (!effect) {
    effect = std::make_unique<QSoundEffect>();
    effect->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
  }
  effect->play();
  started_.append(info.absoluteFilePath());
}

}  // namespace velkor::gui
