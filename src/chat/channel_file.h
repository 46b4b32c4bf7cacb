// Names and lines of the channel data files (the file code itself is in channel_file.cpp;
// LoadChannels and SaveChannels are the front door's).
#pragma once

#include <string>
#include <string_view>

namespace velkor {

class TChannel;

// "chmotd." + the channel name, with every byte that is not safe in a file name written as
// "%" and two hexadecimal digits ("/" gives "%2F", "%" gives "%25"). A name of letters,
// digits and harmless punctuation keeps its plain file name, so the result always names a
// file in the program directory itself.
std::string ChannelMotdFileName(std::string_view channel);

// The channel's line of the "channels" file.
std::string ChannelFileLine(const TChannel& channel);

}  // namespace velkor
