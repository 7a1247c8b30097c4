// Work clock of the running bar, the countdown to the next reset, and the
// selection that the address bar holds.
//
// The clock reads #clock[data-start], the countdown
// #reset-countdown[data-reset-at]; both are RFC 3339 times written by the
// server. The main screen's answers put the selected company and assignment
// into the address ("/?company_id=C&assignment_id=A"); the links marked
// data-selection-link follow it, and the requests of elements marked
// data-keeps-selection carry it, so that their pages lead back to it.
// Nothing is stored.
(function () {
  "use strict";

  var clockTicker = null;
  var countdownTicker = null;
  var reloadScheduled = false;
  var minuteAnnounced = false;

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
      announce("Resetting now: all in-memory data is cleared.");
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
    if (left <= 60 && !minuteAnnounced) {
      minuteAnnounced = true;
      announce("One minute until the reset.");
    }
    document.body.classList.toggle("reset-imminent", left <= 30);
  }

  // The banner's live region: said once a minute before the reset and once
  // at it. The ticking digits stay outside it, or a screen reader would read
  // them every second.
  function announce(text) {
    var region = document.getElementById("reset-announce");
    if (region && region.textContent !== text) region.textContent = text;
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

  // The selection in the address, as the main screen put it there.
  function selection() {
    var params = new URLSearchParams(window.location.search);
    return {
      company_id: params.get("company_id") || "0",
      assignment_id: params.get("assignment_id") || "0",
    };
  }

  function followSelection() {
    var links = document.querySelectorAll("a[data-selection-link]");
    var s = selection();
    for (var i = 0; i < links.length; i++) {
      links[i].setAttribute("href", "/?company_id=" + encodeURIComponent(s.company_id) +
        "&assignment_id=" + encodeURIComponent(s.assignment_id));
    }
  }

  function carrySelection(evt) {
    var elt = evt.detail.elt;
    if (!elt || !elt.hasAttribute || !elt.hasAttribute("data-keeps-selection")) return;
    var s = selection();
    evt.detail.parameters.company_id = s.company_id;
    evt.detail.parameters.assignment_id = s.assignment_id;
  }

  // The same selection again replaces the address instead of adding a step
  // to the history: after a save or a Start, Back goes to the previous
  // selection, not to the same screen.
  function replaceWhenUnchanged(evt) {
    var history = evt.detail.history;
    if (history && history.type === "push" &&
        history.path === window.location.pathname + window.location.search) {
      history.type = "replace";
    }
  }

  function start() {
    restartClock();
    startCountdown();
    followSelection();
    // A fragment may bring or remove the running bar; the countdown's
    // element lives outside #main and is never swapped.
    document.body.addEventListener("htmx:afterSettle", restartClock);
    document.body.addEventListener("htmx:configRequest", carrySelection);
    document.body.addEventListener("htmx:beforeHistoryUpdate", replaceWhenUnchanged);
    document.body.addEventListener("htmx:pushedIntoHistory", followSelection);
    document.body.addEventListener("htmx:replacedInHistory", followSelection);
    window.addEventListener("popstate", followSelection);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
