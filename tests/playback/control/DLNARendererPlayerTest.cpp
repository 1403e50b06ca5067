// The network-renderer player's reports reach the controller through the adapter, and what the
// controller answers goes back to the player.
#include <gtest/gtest.h>

#include "playback/control/ControllerTestSupport.h"
#include "playback/control/DLNARendererPlayer.h"

using namespace controltest;

TEST(DLNARendererPlayer, ReportsReachTheControllerAndItsAnswersComeBack) {
  DLNAAudioPlayer::Services services;
  services.deviceOfUdn = [](const std::string&) { return nullptr; };  // no renderer on the network
  auto owned = std::make_unique<DLNARendererPlayer>(std::make_unique<DLNAAudioPlayer>(std::move(services)));
  DLNAAudioPlayer& player = owned->player();
  Controller controller(1, std::make_shared<NullPresets>(), std::move(owned));
  ASSERT_NE(player.delegate(), nullptr);

  auto items = MusicPlayManager::ItemList{song("a.flac"), song("b.flac")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  // The following item the renderer asks for at the end of a track, and its position noted.
  EXPECT_EQ(player.delegate()->nextPlayMediaItemForDLNAAudioPlayer(player), items[1]);
  EXPECT_EQ(controller->nextPlayingIndex(), 1);

  std::vector<std::string> names;
  platform::Dictionary volumeInfo;
  std::vector<platform::ObserverToken> tokens;
  for (const char* name : {MusicPlayManagerDidReceiveVolumeNotification, MusicPlayManagerDidFinishPlayingASongNotification,
                           MusicPlayManagerDidChangeLoadingNotification, MusicPlayManagerDidOccurErrorNotification}) {
    tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, controller.manager.get(), [&](const platform::Notification& n) {
          names.push_back(n.name);
          if (n.name == MusicPlayManagerDidReceiveVolumeNotification) volumeInfo = n.userInfo;
        }));
  }
  player.delegate()->dlnaAudioPlayerDidReceiveVolume(player, 37);
  player.delegate()->dlnaAudioPlayerDidFinishPlayingASong(player);
  player.delegate()->dlnaAudioPlayerDidChangeLoading(player, true);
  const platform::Error failed{DLNAAudioPlayerFailedPlayErrorDomain, 0, {}, {}};
  player.delegate()->dlnaAudioPlayerDidOccurError(player, &failed);
  EXPECT_EQ(names, (std::vector<std::string>{MusicPlayManagerDidReceiveVolumeNotification,
                                             MusicPlayManagerDidFinishPlayingASongNotification,
                                             MusicPlayManagerDidChangeLoadingNotification,
                                             MusicPlayManagerDidOccurErrorNotification}));
  EXPECT_EQ(volumeInfo[MusicPlayManagerVolumeUserInfoKey], platform::Value(37));
  EXPECT_TRUE(controller->isAutoPlayNextSong());
  EXPECT_TRUE(controller->isLoading());
  // A local item the silent player has not opened passes the renderer's support test.
  EXPECT_TRUE(player.delegate()->dlnaAudioPlayerDidLoadDataSource(player));
  // Without a renderer on the network the player refuses to stop; nothing waits for an answer.
  EXPECT_FALSE(controller->dlnaAudioPlayer().stop([](const platform::Error*) { FAIL() << "no answer expected"; }));
}
