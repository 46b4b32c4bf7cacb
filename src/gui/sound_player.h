// Plays the sound files the server asks for (a friend's login, message sounds) through Qt
// Multimedia, without waiting. A file that does not exist plays nothing.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

class QSoundEffect;

namespace velkor::gui {

class SoundPlayer : public QObject {
  Q_OBJECT
 public:
  explicit SoundPlayer(QObject* parent = nullptr);
  ~SoundPlayer() override;
  void Play(const QString& path);
  // The files handed to the sound system so far, oldest first.
  const QStringList& started() const { return started_; }

 private:
  std::map<QString, std::unique_ptr<QSoundEffect>> effects_;
  QStringList started_;
};

}  // namespace velkor::gui
