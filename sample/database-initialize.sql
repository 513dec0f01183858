/*
 * Corvanta store: initial data.
 *
 * crtdb runs this file after it has recreated the database torvikstore and
 * made it the current database, one statement at a time. Statements end at
 * a semicolon outside quotes; comments of every kind are dropped before a
 * statement is sent. A statement that is empty (two semicolons with nothing
 * but blanks or comments between them) ends the script, so none may appear
 * below -- and neither may executable comments of the slash-star-bang kind.
 */

-- The connection speaks UTF-8; the texts below are UTF-8 bytes.
SET NAMES utf8mb4;

# ---------------------------------------------------------------------------
# Catalogue
# ---------------------------------------------------------------------------

CREATE TABLE categories (
  category_id   SMALLINT UNSIGNED NOT NULL AUTO_INCREMENT,
  parent_id     SMALLINT UNSIGNED NULL,            -- NULL for a top category
  code          VARCHAR(20)  NOT NULL,
  name          VARCHAR(80)  NOT NULL,
  sort_order    SMALLINT     NOT NULL DEFAULT 0,
  PRIMARY KEY (category_id),
  UNIQUE KEY uq_categories_code (code),
  KEY ix_categories_parent (parent_id),
  CONSTRAINT fk_categories_parent FOREIGN KEY (parent_id)
    REFERENCES categories (category_id) ON DELETE SET NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE products (
  product_id    INT UNSIGNED NOT NULL AUTO_INCREMENT,
  category_id   SMALLINT UNSIGNED NOT NULL,
  sku           VARCHAR(24)  NOT NULL,
  name          VARCHAR(120) NOT NULL,
  description   TEXT         NULL,
  unit_price    DECIMAL(10,2) NOT NULL,             /* net, in EUR */
  vat_rate      DECIMAL(4,2)  NOT NULL DEFAULT 19.00,
  stock         INT          NOT NULL DEFAULT 0,
  active        TINYINT(1)   NOT NULL DEFAULT 1,
  created_at    DATETIME     NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (product_id),
  UNIQUE KEY uq_products_sku (sku),
  KEY ix_products_category (category_id),
  KEY ix_products_name (name),
  CONSTRAINT fk_products_category FOREIGN KEY (category_id)
    REFERENCES categories (category_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

# ---------------------------------------------------------------------------
# Customers and orders
# ---------------------------------------------------------------------------

CREATE TABLE customers (
  customer_id   INT UNSIGNED NOT NULL AUTO_INCREMENT,
  email         VARCHAR(160) NOT NULL,
  first_name    VARCHAR(60)  NOT NULL,
  last_name     VARCHAR(60)  NOT NULL,
  street        VARCHAR(120) NOT NULL,
  postal_code   VARCHAR(12)  NOT NULL,
  city          VARCHAR(80)  NOT NULL,
  country       CHAR(2)      NOT NULL,              -- ISO 3166-1 alpha-2
  note          VARCHAR(255) NULL,
  registered_at DATETIME     NOT NULL,
  PRIMARY KEY (customer_id),
  UNIQUE KEY uq_customers_email (email),
  KEY ix_customers_name (last_name, first_name),
  KEY ix_customers_country_city (country, city)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE orders (
  order_id      INT UNSIGNED NOT NULL AUTO_INCREMENT,
  customer_id   INT UNSIGNED NOT NULL,
  ordered_at    DATETIME     NOT NULL,
  status        ENUM('new','paid','shipped','cancelled') NOT NULL DEFAULT 'new',
  shipping_fee  DECIMAL(8,2) NOT NULL DEFAULT 0.00,
  comment       VARCHAR(255) NULL,
  PRIMARY KEY (order_id),
  KEY ix_orders_customer (customer_id, ordered_at),
  KEY ix_orders_status (status),
  CONSTRAINT fk_orders_customer FOREIGN KEY (customer_id)
    REFERENCES customers (customer_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE order_lines (
  order_id      INT UNSIGNED NOT NULL,
  line_no       SMALLINT UNSIGNED NOT NULL,
  product_id    INT UNSIGNED NOT NULL,
  quantity      INT UNSIGNED NOT NULL,
  unit_price    DECIMAL(10,2) NOT NULL,             /* price at the time of the order */
  PRIMARY KEY (order_id, line_no),
  KEY ix_order_lines_product (product_id),
  CONSTRAINT fk_order_lines_order FOREIGN KEY (order_id)
    REFERENCES orders (order_id) ON DELETE CASCADE,
  CONSTRAINT fk_order_lines_product FOREIGN KEY (product_id)
    REFERENCES products (product_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE settings (
  name          VARCHAR(64)  NOT NULL,
  value         VARCHAR(255) NOT NULL,
  PRIMARY KEY (name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

/* ---- Seed data ---------------------------------------------------------- */

INSERT INTO categories (category_id, parent_id, code, name, sort_order) VALUES
  (1, NULL, 'FOOD',     'Food & delicatessen', 10),
  (2, 1,    'DESSERTS', 'Desserts',            11),
  (3, 1,    'CHEESE',   'Cheese',              12),
  (4, NULL, 'DRINKS',   'Drinks',              20),
  (5, 4,    'TEA',      'Tea',                 21),
  (6, NULL, 'KITCHEN',  'Kitchen & tableware', 30);

INSERT INTO products
  (product_id, category_id, sku, name, description, unit_price, vat_rate, stock)
VALUES
  (1,  2, 'DS-1001', 'Crème brûlée, 4 ramekins',
       'Serves 4; keep refrigerated. The chef\'s own recipe.',            12.90, 7.00, 40),
  (2,  2, 'DS-1002', 'Tarte Tatin',
       'Caramelised apples on puff pastry',                                18.50, 7.00, 12),
  (3,  2, 'DS-1003', 'Sachertorte "Original"',
       'Chocolate cake with apricot jam, 22 cm',                           34.00, 7.00,  6),
  (4,  3, 'CH-2001', 'Gruyère AOP, 300 g',
       'Aged 12 months',                                                    8.40, 7.00, 55),
  (5,  3, 'CH-2002', 'Smørrebrød cheese board',
       'Havarti, Danbo and Esrom; for 6 people',                           27.00, 7.00,  9),
  (6,  5, 'TE-3001', 'Sencha 煎茶, 100 g',
       'Japanese green tea; steep at 70 °C for 1–2 minutes',               11.20, 7.00, 80),
  (7,  5, 'TE-3002', 'Rooibos vanilla',
       NULL,                                                                 6.90, 7.00, 64),
  (8,  4, 'DR-4001', 'Äppelmust, 6 × 0.75 l',
       'Cloudy apple juice from Skåne',                                    15.60, 19.00, 30),
  (9,  6, 'KI-5001', 'Ramekin set (4 pcs)',
       'Porcelain, oven-proof up to 250 °C',                               19.90, 19.00, 25),
  (10, 6, 'KI-5002', 'Kitchen torch',
       'For caramelising sugar; butane not included',                      24.50, 19.00, 18),
  (11, 6, 'KI-5003', 'Chef\'s knife 21 cm',
       'Damascus steel -- hand-sharpened',                                 89.00, 19.00,  7),
  (12, 4, 'DR-4002', 'Espresso beans "Øresund roast", 1 kg',
       'Dark roast; 100 % arabica',                                        21.80, 7.00, 22);

INSERT INTO customers
  (customer_id, email, first_name, last_name, street, postal_code, city, country, note, registered_at)
VALUES
  (1, 'j.mueller@example.de',   'Jürgen',  'Müller',    'Lindenstraße 12',  '10115',    'Berlin',    'DE', NULL,                                 '2023-11-02 09:14:00'),
  (2, 'a.sorensen@example.dk',  'Astrid',  'Sørensen',  'Øresundsvej 4',    '2300',     'København', 'DK', 'Deliver to the back door; ring twice', '2023-12-18 17:40:25'),
  (3, 'c.dubois@example.fr',    'Céline',  'Dubois',    '7 rue de la Paix', '75002',    'Paris',     'FR', NULL,                                 '2024-01-07 11:03:51'),
  (4, 'k.tanaka@example.jp',    'Kenji',   'Tanaka',    '丸の内 1-9-1',     '100-0005', '東京',      'JP', 'Invoice in English, please',         '2024-02-29 08:00:00'),
  (5, 'o.brien@example.ie',     'Siobhán', 'O\'Brien',  '22 Grafton St',    'D02',      'Dublin',    'IE', 'Say "hi" to the courier',            '2024-03-15 10:20:30'),
  (6, 'l.nowak@example.pl',     'Łukasz',  'Nowak',     'ul. Długa 5',      '80-827',   'Gdańsk',    'PL', NULL,                                 '2024-04-01 19:45:12');

INSERT INTO orders (order_id, customer_id, ordered_at, status, shipping_fee, comment) VALUES
  (1, 1, '2024-04-03 12:00:00', 'shipped',   4.90, NULL),
  (2, 2, '2024-04-05 08:31:10', 'shipped',   9.90, 'Gift wrap; card text: "Til lykke!"'),
  (3, 4, '2024-04-06 22:15:00', 'paid',     24.00, 'Express shipping to 東京'),
  (4, 3, '2024-04-08 14:02:44', 'new',       4.90, NULL),
  (5, 5, '2024-04-09 09:09:09', 'cancelled', 0.00, 'Customer\'s request'),
  (6, 1, '2024-04-10 16:45:00', 'new',       0.00, 'Free shipping above 50 €');

INSERT INTO order_lines (order_id, line_no, product_id, quantity, unit_price) VALUES
  (1, 1,  1, 2, 12.90),
  (1, 2,  9, 1, 19.90),
  (2, 1,  5, 1, 27.00),
  (2, 2,  8, 2, 15.60),
  (3, 1,  6, 3, 11.20),
  (3, 2,  3, 1, 34.00),
  (4, 1,  4, 2,  8.40),
  (4, 2, 12, 1, 21.80),
  (5, 1, 11, 1, 89.00),
  (6, 1,  1, 1, 12.90),
  (6, 2, 10, 1, 24.50),
  (6, 3,  7, 4,  6.90);

-- Store-wide settings read by the application at start-up.
INSERT INTO settings (name, value) VALUES
  ('shop.name',          'Corvanta Feinkost'),
  ('shop.currency',      'EUR'),
  ('shop.free_shipping', '50.00'),
  ('mail.signature',     'Kind regards;\r\nyour Corvanta team');   # a semicolon and a line break inside the text

/*
   Order totals for the back office: net and gross per order, shipping
   included. Cancelled orders are left out.
*/
CREATE VIEW order_totals AS
  SELECT o.order_id,
         o.customer_id,
         o.ordered_at,
         SUM(l.quantity * l.unit_price)                                  AS net_total,
         ROUND(SUM(l.quantity * l.unit_price * (1 + p.vat_rate / 100))
               + o.shipping_fee, 2)                                      AS gross_total
    FROM orders o
    JOIN order_lines l ON l.order_id = o.order_id
    JOIN products p    ON p.product_id = l.product_id
   WHERE o.status <> 'cancelled'
   GROUP BY o.order_id, o.customer_id, o.ordered_at, o.shipping_fee;

# End of the initial data.
