// Draws the takings charts from the figures the page carries as JSON.
(function () {
  var data = document.getElementById('takings-data');
  if (!data || typeof Chart === 'undefined') return;
  var t = JSON.parse(data.textContent);
  var colours = ['#1f6fb5', '#e07b39', '#3a9d5d', '#c0392b', '#8e44ad', '#16a085', '#7f8c8d', '#d4ac0d'];
  function bar(id, labels, values, label) {
    var el = document.getElementById(id);
    if (!el) return;
    new Chart(el, { type: 'bar', data: { labels: labels, datasets: [{ label: label, data: values, backgroundColor: '#1f6fb5' }] },
      options: { animation: false, responsive: true, plugins: { legend: { display: false } } } });
  }
  function pie(id, labels, values) {
    var el = document.getElementById(id);
    if (!el) return;
    new Chart(el, { type: 'doughnut', data: { labels: labels, datasets: [{ data: values, backgroundColor: colours }] },
      options: { animation: false, responsive: true } });
  }
  bar('chart-hour', t.hour.labels, t.hour.values, '金额');
  bar('chart-till', t.till.labels, t.till.values, '金额');
  bar('chart-cashier', t.cashier.labels, t.cashier.values, '金额');
  pie('chart-tender', t.tender.labels, t.tender.values);
  document.body.setAttribute('data-charts', 'drawn');
  // A range that reaches today is read again every minute: bills the tills
  // deliver meanwhile appear without a reload by hand.
  if (t.live) setTimeout(function () { location.reload(); }, 60000);
})();
