// Keyboard and screen-reader help for the htmx screens:
//
// - Confirmations: a button[data-opens-dialog=ID] opens <dialog id=ID> as a
//   modal, with focus on its Cancel; [data-closes-dialog] (Cancel), Escape
//   and a click beside the card close it, and focus goes back to the button.
// - select[data-pick] loads its choice (htmx trigger "pick") on a mouse
//   choice or on Enter, not on every option that the arrow keys pass.
//   Chromium and Firefox change a closed select's value on each arrow key;
//   loading each would swap the screen under the user's hands.
// - Focus after each swap into #main goes where the user goes on: a
//   refusal's message, the first field of a form that opened, else the
//   element that the trigger names in data-focus-next, the trigger itself
//   (same id), or the button that opened the form just left.
// - Messages are said: each swap's notices go into the page's status region,
//   its errors into the alert region (both live before the message comes).
// - Extra invoice lines are numbered ("Extra line 2", "Remove extra line 2"),
//   since lines come and go in the browser.
(function () {
  "use strict";

  function byId(id) {
    return id ? document.getElementById(id) : null;
  }

  // An element that can take focus from script: a region or a message is
  // given tabindex="-1" so that it can, without entering the Tab order.
  function focusOn(el) {
    if (!el) return false;
    if (!el.hasAttribute("tabindex") && !el.matches("a[href], button, input, select, textarea")) {
      el.setAttribute("tabindex", "-1");
    }
    el.focus();
    return document.activeElement === el;
  }

  // --- Confirmation dialogs

  function onClick(evt) {
    var target = evt.target;
    if (!(target instanceof Element)) return;
    var opener = target.closest("[data-opens-dialog]");
    if (opener) {
      var dialog = byId(opener.getAttribute("data-opens-dialog"));
      if (dialog && !dialog.open) {
        dialog.opener = opener;
        dialog.showModal();
        focusOn(dialog.querySelector("[data-closes-dialog]"));
      }
      return;
    }
    // A click on the dimmed area beside the card lands on the dialog itself.
    if (target.tagName === "DIALOG" && target.open) {
      var box = target.getBoundingClientRect();
      var inside = evt.clientX >= box.left && evt.clientX <= box.right &&
        evt.clientY >= box.top && evt.clientY <= box.bottom;
      if (!inside) target.close();
      return;
    }
    var closer = target.closest("[data-closes-dialog]");
    if (closer) {
      var open = closer.closest("dialog");
      if (open) open.close();
    }
  }

  // "close" does not bubble: caught on the way down.
  function onDialogClose(evt) {
    var dialog = evt.target;
    if (dialog.opener && dialog.opener.isConnected) dialog.opener.focus();
  }

  // --- Selects that load on a deliberate choice

  var browsing = null; // the select whose value the keys are moving

  function onKeyDown(evt) {
    var el = evt.target;
    if (!(el instanceof HTMLSelectElement) || !el.hasAttribute("data-pick")) return;
    if (evt.key === "Enter") {
      evt.preventDefault();
      htmx.trigger(el, "pick");
      return;
    }
    browsing = el;
  }

  function onKeyUp() {
    browsing = null;
  }

  function onChange(evt) {
    var el = evt.target;
    if (!(el instanceof HTMLSelectElement) || !el.hasAttribute("data-pick")) return;
    if (el === browsing) return; // moved by a key: Enter loads it
    htmx.trigger(el, "pick");
  }

  // --- Focus after a swap

  var trigger = null;       // what the user acted on: { elt, id, next, before }
  var formOpenedBy = null;  // the id of the button that opened the form shown

  function onBeforeRequest(evt) {
    var elt = evt.detail.elt;
    var row = elt.hasAttribute("data-focus-following") ? elt.closest("tr") : null;
    trigger = {
      elt: elt,
      id: elt.id || null,
      next: elt.getAttribute("data-focus-next"),
      before: row ? row.previousElementSibling : null,
    };
  }

  function firstField(scope) {
    return scope.querySelector(
      "form input:not([type=hidden]):not([disabled]), form select:not([disabled]), form textarea:not([disabled])");
  }

  function focusMain(main, acted) {
    // A refusal: its message first, so that it is read and the form follows.
    if (focusOn(main.querySelector(".error"))) return;
    var autofocus = main.querySelector("[autofocus]");
    if (autofocus) {
      focusOn(autofocus);
      return;
    }
    // A page of its own (a form, the settings, about): its first field, or
    // its heading when it has none.
    var heading = main.querySelector(":scope > h2");
    if (heading) {
      if (acted.id && !formOpenedBy) formOpenedBy = acted.id;
      if (!focusOn(firstField(main))) focusOn(heading);
      return;
    }
    var back = formOpenedBy;
    formOpenedBy = null;
    if (focusOn(byId(acted.next))) return;
    if (focusOn(byId(acted.id))) return;
    if (focusOn(byId(back))) return;
    focusOn(main);
  }

  function textsOf(scope, selector) {
    var found = scope.querySelectorAll(selector);
    var texts = [];
    for (var i = 0; i < found.length; i++) texts.push(found[i].textContent.trim());
    return texts.join(" ");
  }

  function announceMessages(scope) {
    var status = byId("announce-status");
    var alert = byId("announce-alert");
    if (status) status.textContent = textsOf(scope, ".notice");
    if (alert) alert.textContent = textsOf(scope, ".error");
  }

  // The skip link moves focus itself: #main is no Tab stop of its own.
  function onSkip(evt) {
    var link = evt.target instanceof Element ? evt.target.closest("a.skip-link") : null;
    if (!link) return;
    evt.preventDefault();
    focusOn(byId("main"));
  }

  function onAfterSettle(evt) {
    numberLines();
    var acted = trigger || { id: null, next: null, before: null };
    trigger = null;
    var target = evt.detail.target;
    if (!target) return;
    if (target.id === "main") {
      announceMessages(target);
      focusMain(target, acted);
    } else if (target.id === "extra-lines") {
      var lines = target.querySelectorAll(".line");
      if (lines.length) focusOn(lines[lines.length - 1].querySelector("input, select"));
    }
  }

  // An answer that replaces the element it came from ("Show older", a
  // removed extra line) has its events fired on the detached element, which
  // the body never hears: focus moves right after the swap instead, which
  // happens in the same task as this event.
  function onBeforeSwap() {
    var acted = trigger;
    if (!acted || acted.elt.getAttribute("hx-swap") !== "outerHTML") return;
    var removesLine = acted.elt.classList.contains("remove-line");
    setTimeout(function () {
      numberLines();
      if (acted.before) {
        focusOn(acted.before.nextElementSibling); // the first of the older rows
      } else if (removesLine) {
        focusOn(byId("add-line"));
      }
    }, 0);
  }

  // --- Numbered extra lines

  function numberLines() {
    var lines = document.querySelectorAll("#extra-lines .line");
    for (var i = 0; i < lines.length; i++) {
      var n = i + 1;
      lines[i].setAttribute("aria-label", "Extra line " + n);
      var remove = lines[i].querySelector(".remove-line");
      if (remove) remove.setAttribute("aria-label", "Remove extra line " + n);
    }
  }

  function start() {
    numberLines();
    document.addEventListener("click", onSkip);
    document.addEventListener("click", onClick);
    document.addEventListener("close", onDialogClose, true);
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("keyup", onKeyUp);
    document.addEventListener("focusout", onKeyUp);
    document.addEventListener("change", onChange);
    document.body.addEventListener("htmx:beforeRequest", onBeforeRequest);
    document.body.addEventListener("htmx:beforeSwap", onBeforeSwap);
    document.body.addEventListener("htmx:afterSettle", onAfterSettle);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
