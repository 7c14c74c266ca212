// One shop: its days in the window, a plot of its daily sales and purchases
// from the BIZ totals, the days its requests file asks for, its deliveries.
'use strict';

(() => {
  const { element, getJson, passText, cell, daysHeader, watch, showFindings } = Kdw;
  const shopCode = new URLSearchParams(location.search).get('shop') || '';
  let chart = null;

  function dayRow(page) {
    const row = element('tr', { data: { shop: page.row.shop } }, element('th', { className: 'shop', text: page.row.shop }));
    page.days.forEach((day, i) => row.append(cell(page.row.shop, day, page.row.cells[i], page.row.rejected[day])));
    return row;
  }

  // Every day of the window on the x axis; a day without a loaded file is a gap.
  function drawPlot(page) {
    const box = document.getElementById('plot');
    const byDay = new Map(page.totals.map((t) => [t.day, t]));
    const x = [], sales = [], purchases = [];
    for (const day of page.days) {
      x.push(Date.UTC(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10))) / 1000);
      const t = byDay.get(day);
      sales.push(t ? t.sales / 1000 : null);
      purchases.push(t ? t.purchases / 1000 : null);
    }
    if (chart) chart.destroy();
    const options = {
      width: Math.max(320, box.clientWidth || 800),
      height: 300,
      tzDate: (ts) => uPlot.tzDate(new Date(ts * 1000), 'Etc/UTC'),
      scales: { x: { time: true } },
      series: [
        { label: 'day' },
        { label: 'sales (WART_S_CS)', stroke: '#1565c0', width: 2, points: { show: true, size: 7 } },
        { label: 'purchases (WART_Z_CZ)', stroke: '#e65100', width: 2, points: { show: true, size: 7 } },
      ],
      axes: [{}, { size: 70 }],
      hooks: {
        draw: [(u) => {
          box.dataset.salesPoints = String(u.data[1].filter((v) => v !== null).length);
          box.dataset.purchasePoints = String(u.data[2].filter((v) => v !== null).length);
          box.dataset.drawn = 'yes';
        }],
      },
    };
    chart = new uPlot(options, [x, sales, purchases], box);
    document.getElementById('plot-note').textContent = page.totals.length + ' of the window\u2019s ' +
      page.days.length + ' days are loaded; in currency units.';
  }

  function deliveryRow(d) {
    const findings = element('td');
    if (d.has_findings) {
      const button = element('button', { className: 'findings', text: 'findings', data: { delivery: d.id } });
      button.addEventListener('click', () => showFindings(d.id));
      findings.append(button);
    }
    return element('tr', { className: 'outcome-' + d.outcome, data: { delivery: d.id } },
      element('td', { text: d.day }), element('td', { className: 'file', text: d.file_name }),
      element('td', { text: d.generated_at }), element('td', { text: d.received_at }),
      element('td', { className: 'outcome', text: d.outcome }), element('td', { className: 'number', text: d.size_bytes }),
      findings);
  }

  async function draw() {
    const page = await getJson('/api/shop?shop=' + encodeURIComponent(shopCode));
    document.title = 'KDW inbox: shop ' + page.row.shop;
    document.getElementById('title').textContent = 'Shop ' + page.row.shop;
    document.getElementById('pass').textContent = passText(page.last_pass);
    const days = document.getElementById('days');
    days.tHead.replaceChildren(daysHeader(page.days, element('th', { className: 'shop', text: 'shop' })));
    days.tBodies[0].replaceChildren(dayRow(page));
    drawPlot(page);
    const asked = page.days.filter((day, i) => page.row.cells[i] === 'A' || page.row.cells[i] === 'X');
    document.getElementById('requests').textContent = asked.length === 0
      ? 'Nothing is asked for.'
      : page.requests_file.trim() + ' asks for ' + asked.length + (asked.length === 1 ? ' day: ' : ' days: ') +
        asked.join(', ');
    document.querySelector('#deliveries tbody').replaceChildren(...page.deliveries.map(deliveryRow));
    return page.refresh_seconds;
  }

  if (!shopCode) {
    Kdw.showError('No shop is named: open a shop from the grid.');
  } else {
    watch(draw);
  }
})();
