// Not built yet: the player's main window (seeking to a slider, the hover
// tip) and its transport panel (pause). Until they are, the sliders move
// and report to nobody.
#include "player/time_slider.h"

namespace player {
void SeekToSlider(CTimeSlider& slider) { (void)slider; }
void OnSliderHover(bool hover) { (void)hover; }
void PauseForSlider() {}
} // namespace player
