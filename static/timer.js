// Work clock and reset countdown.
