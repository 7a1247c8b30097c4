// Work clock of the running bar and the countdown to the next reset.
//
// The clock reads #clock[data-start], the countdown
// #reset-countdown[data-reset-at]; both are RFC 3339 times written by the
// server. Nothing is sent back and nothing is stored.
(function () {
  "use strict";

  var clockTicker = null;
  var countdownTicker = null;
  var reloadScheduled = false;

  function two(n) {
    return n < 10 ? "0" + n : String(n);
  }

  // The element's time attribute in milliseconds, or null when the element
  // or the attribute is missing or does not read as a time.
  function timeOf(id, attribute) {
    var el = document.getElementById(id);
    if (!el) return null;
    var text = el.getAttribute(attribute);
    if (!text) return null;
    var ms = Date.parse(text);
    return isNaN(ms) ? null : { el: el, ms: ms };
  }

  function tickClock() {
    var start = timeOf("clock", "data-start");
    if (!start) {
      // The running bar has gone: the ticking ends itself.
      if (clockTicker !== null) {
        clearInterval(clockTicker);
        clockTicker = null;
      }
      return;
    }
    var secs = Math.max(0, Math.floor((Date.now() - start.ms) / 1000));
    var h = Math.floor(secs / 3600);
    var m = Math.floor((secs % 3600) / 60);
    start.el.textContent = two(h) + ":" + two(m) + ":" + two(secs % 60);
  }

  function tickCountdown() {
    var reset = timeOf("reset-countdown", "data-reset-at");
    if (!reset) {
      if (countdownTicker !== null) {
        clearInterval(countdownTicker);
        countdownTicker = null;
      }
      return;
    }
    var left = Math.ceil((reset.ms - Date.now()) / 1000);
    if (left <= 0) {
      reset.el.textContent = "resetting\u2026";
      document.body.classList.add("reset-imminent");
      // Once per page: the reloaded page brings the next reset time, or, if
      // the reset is late, reaches zero again and schedules its own reload.
      if (!reloadScheduled) {
        reloadScheduled = true;
        setTimeout(function () {
          window.location.reload();
        }, 1500);
      }
      return;
    }
    reset.el.textContent = two(Math.floor(left / 60)) + ":" + two(left % 60);
    document.body.classList.toggle("reset-imminent", left <= 30);
  }

  function restartClock() {
    if (clockTicker !== null) clearInterval(clockTicker);
    clockTicker = null;
    tickClock();
    clockTicker = setInterval(tickClock, 1000);
  }

  function startCountdown() {
    if (countdownTicker !== null) clearInterval(countdownTicker);
    countdownTicker = null;
    tickCountdown();
    countdownTicker = setInterval(tickCountdown, 1000);
  }

  function start() {
    restartClock();
    startCountdown();
    // A fragment may bring or remove the running bar; the countdown's
    // element lives outside #main and is never swapped.
    document.body.addEventListener("htmx:afterSettle", restartClock);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
