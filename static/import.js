// The import form of the settings page (form[data-full-import]): sends the
// chosen export file as the request body, typed application/json, and
// shows the server's answer beside the form. The request readers take no
// multipart bodies, so the form is not sent the browser's way.
(function () {
  "use strict";

  // The listener's body limit: a larger file would only get a bare 413.
  var MAX_BYTES = 10 * 1024 * 1024;

  function show(form, text, ok) {
    var out = form.querySelector(".import-result");
    if (!out) return;
    out.textContent = text;
    out.className = "import-result " + (ok ? "notice" : "error");
    out.hidden = false;
  }

  document.addEventListener("submit", function (event) {
    var form = event.target;
    if (!form.matches || !form.matches("form[data-full-import]")) return;
    event.preventDefault();
    var input = form.querySelector("input[type=file]");
    var file = input && input.files && input.files[0];
    if (!file) {
      show(form, "Choose an export file first.", false);
      return;
    }
    if (file.size > MAX_BYTES) {
      show(form, "This file is larger than 10 MiB, the most an import takes.", false);
      return;
    }
    var button = form.querySelector("button[type=submit]");
    if (button) button.disabled = true;
    fetch(form.getAttribute("action"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: file,
      credentials: "same-origin",
    })
      .then(function (response) {
        return response.text().then(function (text) {
          show(form, text.trim() || "The import failed (" + response.status + ").", response.ok);
        });
      })
      .catch(function () {
        show(form, "The server could not be reached.", false);
      })
      .finally(function () {
        if (button) button.disabled = false;
      });
  });
})();
