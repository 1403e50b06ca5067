/*
 * Runs value animations and keeps a registry of those in progress, so that they can be stopped or
 * finished together. An entry leaves the registry by reaching its end, by stopAll(), or when its
 * animation is destroyed with its owner; only the first two call the completion. The registry is
 * one unlocked map for the whole program, so calls belong on a single thread.
 */
#include "ui/kit/Anim.h"

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <map>

namespace ui {
namespace {

// Read only when run() starts an animation; those already under way keep their pace.
bool gInstant = false;

struct Entry {
  QPointer<QVariantAnimation> animation;
  Anim::Completion completion;
};

// The animations started here and not yet ended, with their completions.
std::map<QVariantAnimation*, Entry>& running() {
  static std::map<QVariantAnimation*, Entry> entries;
  return entries;
}

// Ends `animation` once: removes it and hands its completion `finished`.
void end(QVariantAnimation* animation, bool finished) {
  auto it = running().find(animation);
  // No entry means it has already ended, so the completion cannot run twice.
  if (it == running().end()) return;
  Anim::Completion completion = std::move(it->second.completion);
  // Erased before the completion is called, which may then start or stop animations without
  // meeting this entry.
  running().erase(it);
  // Deferred because this can run inside the animation's own finished signal.
  animation->deleteLater();
  if (completion) completion(finished);
}

}  // namespace

QVariantAnimation* Anim::run(QObject* owner, int durationMs, const QVariant& from,
                             const QVariant& to, Apply apply, Completion completion,
                             QEasingCurve::Type easing) {
  // The completion runs before run() returns here, and `from` is never applied.
  if (gInstant || durationMs <= 0) {
    if (apply) apply(to);
    if (completion) completion(true);
    return nullptr;
  }
  auto* animation = new QVariantAnimation(owner);
  animation->setDuration(durationMs);
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setEasingCurve(easing);
  if (apply) {
    // Puts the start value in place at once, without waiting for the first tick.
    apply(from);
    QObject::connect(animation, &QVariantAnimation::valueChanged, animation,
                     [apply](const QVariant& value) { apply(value); });
  }
  QObject::connect(animation, &QVariantAnimation::finished, animation,
                   [animation] { end(animation, true); });
  // An owner that goes takes its animations with it, without completion.
  QObject::connect(animation, &QObject::destroyed, [animation] { running().erase(animation); });
  running()[animation] = Entry{animation, std::move(completion)};
  animation->start();
  return animation;
}

void Anim::stopAll(QObject* owner) {
  if (!owner) return;
  // Collected first, since end() erases from the map and a completion may add to it. Only direct
  // children of `owner` count.
  std::vector<QVariantAnimation*> owned;
  for (auto& [animation, entry] : running())
    if (entry.animation && animation->parent() == owner) owned.push_back(animation);
  for (QVariantAnimation* animation : owned) {
    // stop() does not emit finished, so end() is called by hand, with false.
    animation->stop();
    end(animation, false);
  }
}

void Anim::finishAll() {
  // A completion may start the next step: repeat until nothing runs (bounded against a loop).
  for (int round = 0; round < 1000 && !running().empty(); ++round) {
    // Guarded pointers, because a completion may delete an animation that is still waiting in this
    // list.
    std::vector<QPointer<QVariantAnimation>> now;
    for (auto& [animation, entry] : running()) now.push_back(entry.animation);
    for (auto& animation : now)
      if (animation) animation->setCurrentTime(animation->totalDuration());
  }
}

int Anim::runningCount() { return static_cast<int>(running().size()); }

void Anim::setInstant(bool instant) { gInstant = instant; }
bool Anim::isInstant() { return gInstant; }

}  // namespace ui
